// The command line as an administrator runs it unattended: a profile saved without a window,
// the password from the operator's password file where no Secret Service answers (as under
// cron: no session bus), the exit status of each way a run ends, the checks of the typed
// values before anything is written, signals through a real terminal, and file names as the
// system holds them. The built programs run as processes against the test server.

#include "jet4_writer/bill_table.h"
#include "jet4_writer/jet4_writer.h"
#include "jet4_writer/synthetic_calls.h"
#include "profiles/credential_store.h"
#include "profiles/ini_file.h"
#include "profiles/program_folder.h"
#include "program_folder.h"
#include "support/billing_server.h"
#include "support/saved_profile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;
using test::ScratchDatabase;

namespace {

// Options and values alternate in one flat list. They are passed to quorvel5 only; the rows that
// run quorvel leave them out.
const QStringList bill_args = {"--tipo",      "Fixo", "--cliente", "Prefeitura de São João",
                               "--separador", "ponto"};

// Date and time are separate columns: the date is stored at midnight and the hour as text,
// matching the two columns that save_args names. The duration of 90 is read as seconds by the
// profile saved there.
Jet4Row call(const QString& ramal, int dia)
{
    return {QStringLiteral("4133"),
            ramal,
            jet4_date_time(QDate(2006, 1, dia), QTime(0, 0)),
            QStringLiteral("14:05:09"),
            QStringLiteral("90"),
            jet4_currency("1.5")};
}

// Row i falls on day 5 + i of January, so 12 rows cover the 5th to the 16th, and a count above 27
// would run past the 31st. Extension 2201 gets rows 0, 3, 6 and 9, and 2200 the other eight.
Jet4Table calls_table(int count = 12)
{
    std::vector<Jet4Row> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(call(i % 3 ? QStringLiteral("2200") : QStringLiteral("2201"), 5 + i));
    return bill_table(std::move(rows));
}

struct Run
{
    // Stays -1 for a program that crashed, a value no test expects, so a crash cannot pass for an
    // ordinary exit status.
    int status = -1;
    QString out;
    QString err;
};

// A command in a terminal of its own (a pty, as sshd or a terminal emulator gives one):
// what it writes there, its input typed there, and how it ended as a shell reports it
// (128 + n for a signal).
class Terminal
{
public:
    Terminal(const QString& folder, const QStringList& command)
    {
        std::vector<QByteArray> bytes;
        for (const QString& part : command)
            bytes.push_back(part.toUtf8());
        // The pointers lead into the byte arrays above, so that vector has to be complete before
        // they are taken and must outlive the exec. Everything that allocates is done before the
        // fork, which leaves the child only chdir and exec.
        std::vector<char*> argv;
        for (QByteArray& part : bytes)
            argv.push_back(part.data());
        argv.push_back(nullptr);
        const QByteArray dir = QFile::encodeName(folder);
        // The child gets the new terminal as its controlling terminal and as its input, output and
        // error. That is what lets a typed Ctrl+C reach it as a signal, which a plain pipe could
        // not do.
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            // The child leaves through _exit, not exit, so that it does not run the exit handlers
            // or flush the buffers it copied from the test process. Status 127 is what a shell
            // reports for a command it could not run.
            if (::chdir(dir.constData()) != 0)
                _exit(127);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Terminal()
    {
        // A negative status_ means finish() has not collected the child, for instance after a
        // timeout, so it is killed and reaped here. The test on pid_ matters too: it is -1 when
        // the fork failed, and kill(-1) would signal every process the user may signal.
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }

    pid_t pid() const { return pid_; }
    // The bytes arrive as if typed. In the terminal's usual mode "\x03" is not passed on as input
    // but becomes SIGINT for the whole foreground process group, the shell and the program it runs
    // alike.
    void type(const QByteArray& keys)
    {
        QVERIFY(::write(master_, keys.constData(), keys.size()) == keys.size());
    }

    // Reads until the text shows or the time runs out.
    bool wait_for(const QString& text, int milliseconds = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        // The text is looked for in everything read so far before any waiting, so output that
        // arrived during an earlier call counts as well. Each turn waits at most 100 ms, which is
        // also about how far the limit can be overrun.
        while (!output().contains(text)) {
            if (timer.elapsed() > milliseconds)
                return false;
            read_some(100);
        }
        return true;
    }

    // Waits for the end and gives the status as the shell reports it.
    int finish(int milliseconds = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        int raw = 0;
        // Output is read while waiting because the terminal's buffer is small: a child that filled
        // it would block in its write and never end. On a timeout -1 is returned and status_ stays
        // negative, which leaves the killing to the destructor.
        while (::waitpid(pid_, &raw, WNOHANG) == 0) {
            read_some(50);
            if (timer.elapsed() > milliseconds)
                return -1;
        }
        // The child may have written its last lines just before it ended, so whatever is still
        // waiting is taken without any further delay.
        while (read_some(0)) {
        }
        // A child killed by SIGINT (2) gives 130 and one killed by SIGHUP (1) gives 129, while an
        // ordinary exit keeps its own code.
        status_ = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
        return status_;
    }

    // All the bytes are decoded afresh on each call, since a read may end in the middle of a UTF-8
    // character and decoding piece by piece would spoil accented letters.
    QString output() const { return QString::fromUtf8(output_); }

private:
    // Returns false when nothing came within the time, and also at the end of the terminal or on
    // an error. The callers treat these alike and rely on their own clock or on waitpid to stop.
    bool read_some(int milliseconds)
    {
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, milliseconds) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        output_.append(buffer, got);
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    QByteArray output_;
};

} // namespace

// Every test works in a program folder, a database and a call file of its own, which init() makes
// and cleanup() removes, so triggers, renamed tables or changed permissions do not reach the next
// test. Most tests write a profile, run a program through run() or Terminal, and then compare its
// status and messages with the rows left behind.
class TestUnattended : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void profile_saved_without_a_window_then_run_as_cron_runs_it();
    void profile_saved_into_the_keyring();
    void password_that_cannot_be_read();
    void exit_statuses_data();
    void exit_statuses();
    void connection_lost_mid_run_is_temporary();
    void typed_values_and_options_checked_first_data();
    void typed_values_and_options_checked_first();
    void ctrl_c_in_a_batch_loop_stops_the_loop();
    void closed_terminal_undoes_the_run();
    void ctrl_c_at_the_question_answers_no();
    void verification_tells_what_the_run_would_do();
    void file_name_in_latin1_bytes();

private:
    QString program(const char* name = "quorvel5") const { return folder_->filePath(name); }
    // No session bus, as cron runs a job; or the session of scripts/test.sh with its keyring.
    QProcessEnvironment environment(bool session_bus) const;
    Run run(QStringList arguments, bool session_bus = true, const QByteArray& input = {},
            const char* name = "quorvel5");
    QStringList save_args(const QString& name) const;
    void write_profile(const QString& name, const QString& banco);
    QStringList import_args(const QString& profile) const
    {
        return QStringList{"--perfil", profile, "--arquivo", mdb_} + bill_args;
    }
    void slow_inserts();
    int cdrs() const { return db_->sql("select count(*) from cdrs").toInt(); }
    int contas() const { return db_->sql("select count(*) from contas_telefonicas").toInt(); }
    // Lies inside the test's folder because environment() points XDG_CONFIG_HOME at config there.
    QString password_file() const { return folder_->filePath("config/quorvel/senhas"); }

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<ScratchDatabase> db_;
    QString mdb_;
};

void TestUnattended::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    QVERIFY(test::copy_programs(folder_->path()));
    QDir(folder_->path()).mkpath("home");
    // Has to come before the grava_ini calls, whose file names carry no folder. It also makes
    // le_ini in the tests read the same files the programs use.
    set_program_folder(folder_->path());
    grava_ini("debugar", "0", "quorvel.ini");
    grava_ini("Conta_Fatura", "Fatura", "quorvel.ini");
    db_ = std::make_unique<ScratchDatabase>();
    mdb_ = folder_->filePath("chamadas.mdb");
    write_jet4_mdb(mdb_, {calls_table()});
}

void TestUnattended::cleanup()
{
    db_.reset();
    // The program folder is unset before the directory is deleted, so this process does not go on
    // pointing at a folder that no longer exists.
    set_program_folder({});
    folder_.reset();
}

QProcessEnvironment TestUnattended::environment(bool session_bus) const
{
    // This begins with no variables at all. Without a session bus the program gets PATH, HOME and
    // XDG_CONFIG_HOME and nothing else, so neither a bus address nor a display leaks in from the
    // session running the tests. In both cases HOME is redirected, which keeps the user's own
    // settings out of play.
    QProcessEnvironment env;
    if (session_bus)
        env = QProcessEnvironment::systemEnvironment();
    else
        env.insert("PATH", "/usr/bin:/bin");
    env.insert("HOME", folder_->filePath("home"));
    env.insert("XDG_CONFIG_HOME", folder_->filePath("config"));
    return env;
}

Run TestUnattended::run(QStringList arguments, bool session_bus, const QByteArray& input,
                        const char* name)
{
    QProcess process;
    process.setWorkingDirectory(folder_->path());
    process.setProcessEnvironment(environment(session_bus));
    process.start(program(name), arguments);
    process.write(input);
    // Closing the channel gives the program an end of input after the given bytes. One that tried
    // to read an answer would meet that end and not wait for the minute to run out.
    process.closeWriteChannel();
    // QVERIFY cannot be used here, because it returns without a value and this function returns a
    // Run. Ending the whole test program is what remains.
    if (!process.waitForFinished(60000))
        qFatal("the program did not end");
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QStringList TestUnattended::save_args(const QString& name) const
{
    // Two callers depend on the layout. One takes the first four entries to keep just the name and
    // the user, so those must stay in front; others append a second --duracao-esta-em and count on
    // the later value replacing Segundos.
    return {"--salvar-perfil",
            name,
            "--userid",
            test::billing_server().user,
            "--database",
            db_->banco(),
            "--tabela",
            "Chamadas",
            "--numerob",
            "NumeroB",
            "--ramal",
            "Ramal",
            "--data-de-inicio",
            "Data",
            "--hora-de-inicio",
            "Hora",
            "--duracao",
            "Duracao",
            "--custo-da-chamada",
            "Custo",
            "--duracao-esta-em",
            "Segundos",
            "--operadora",
            "Operadora X",
            "--senha-na-entrada"};
}

// A profile as the window's "Salvar" writes it, its password in the session's keyring.
void TestUnattended::write_profile(const QString& name, const QString& banco)
{
    test::write_saved_profile(name, "Operadora X", banco);
}

// 300 records at 20 ms each: long enough to be interrupted while it loads.
void TestUnattended::slow_inserts()
{
    // At 20 ms each, 300 records take at least 6 seconds. The tests step in once five are there,
    // about 0.1 seconds after the first, which leaves a wide margin. The call file is rewritten
    // here, so this must be called before the program starts.
    SyntheticCallsOptions every_value;
    every_value.nulls = false;
    write_jet4_mdb(mdb_, {synthetic_call_table(300, every_value)});
    db_->sql("create function devagar() returns trigger language plpgsql as $$ begin perform "
             "pg_sleep(0.02); return new; end $$");
    // The trigger lives in the scratch database and disappears with it, so only a test that needs
    // full speed again has to drop it.
    db_->sql("create trigger devagar before insert on cdrs for each row execute function "
             "devagar()");
}

void TestUnattended::profile_saved_without_a_window_then_run_as_cron_runs_it()
{
    // The newline ends the password on standard input, as when a line is piped in; it is not part
    // of the password.
    const QByteArray password = test::billing_server().password.toUtf8() + "\n";
    // Under cron no keyring answers: the password goes into the operator's password file.
    const Run saved = run(save_args("mensal") << "--senha-em-arquivo", false, password);
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.out, QStringLiteral("Perfil \"mensal\" salvo em %1; a senha em %2.\n")
                            .arg(folder_->filePath("mensal.ini"), password_file()));
    QCOMPARE(saved.status, 0);
    struct stat mode = {};
    QCOMPARE(::stat(QFile::encodeName(password_file()).constData(), &mode), 0);
    // The mask drops the file type bits and keeps the permissions. Only the owner may read or
    // write the file, which is the condition the run below depends on to accept it.
    QCOMPARE(mode.st_mode & 0777, 0600u);
    QFile profile(folder_->filePath("mensal.ini"));
    QVERIFY(profile.open(QIODevice::ReadOnly));
    const QByteArray text = profile.readAll();
    // The password is trimmed before the search: with its newline it would not be found in a file
    // whose lines end in "\r\n", and the check would pass even if the password were there.
    QVERIFY2(text.contains("Pass=\r\n") && !text.contains(password.trimmed()), text.constData());
    QCOMPARE(le_ini("Formato_duracao", "mensal.ini"), "Segundos");
    QCOMPARE(le_ini("Operadora", "mensal.ini"), "Operadora X");

    const Run listed = run({"--listar-perfis"}, false);
    QCOMPARE(listed.out, QStringLiteral("mensal: UserID %1, Database %2\n")
                             .arg(test::billing_server().user, db_->banco()));

    // No password is given on standard input and no keyring answers, so status 0 shows that the
    // run took it from the password file.
    const Run imported = run(import_args("mensal"), false);
    QCOMPARE(imported.err, QString());
    QCOMPARE(imported.status, 0);
    QCOMPARE(cdrs(), 12);

    // A password file that others may read is not read, and the run says why.
    QVERIFY(QFile::setPermissions(password_file(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // --sim matters here. The bill is already registered, and with that answer a run that did read
    // the password would load it again and make 24 records, so the 12 below show that it stopped
    // earlier.
    const Run loose = run(import_args("mensal") << "--sim", false);
    QCOMPARE(loose.status, 2);
    QCOMPARE(loose.err, QStringLiteral("quorvel5: O arquivo de senhas %1 pode ser lido pelo grupo "
                                       "ou por outros (modo 0640) e por isso não foi lido: chmod "
                                       "600 %1 o protege.\n")
                            .arg(password_file()));
    QCOMPARE(cdrs(), 12);

    // Saving into the keyring where none answers fails, and says what to do instead.
    const Run no_keyring = run(save_args("outro"), false, password);
    // No keyring answering counts as something out of reach, with the same status 5 as a server
    // that cannot be reached, and not as wrong input.
    QCOMPARE(no_keyring.status, 5);
    QVERIFY2(no_keyring.err.contains("--senha-em-arquivo guarda a senha em " + password_file()),
             qPrintable(no_keyring.err));
}

void TestUnattended::profile_saved_into_the_keyring()
{
    const QByteArray password = test::billing_server().password.toUtf8() + "\n";
    const Run saved = run(save_args("chaveiro"), true, password);
    QCOMPARE(saved.err, QString());
    QVERIFY2(saved.out.endsWith("; a senha no chaveiro do sistema.\n"), qPrintable(saved.out));
    // Read back by the test process itself, so the tests have to run in the same session, with the
    // same keyring, as the program they start.
    QCOMPARE(le_senha("chaveiro"), test::billing_server().password);
    QVERIFY(!QFile::exists(password_file()));

    // Saving again changes what is given and keeps the rest.
    QCOMPARE(run({"--salvar-perfil", "chaveiro", "--operadora", "Embratel", "--senha-na-entrada"},
                 true, password)
                 .status,
             0);
    QCOMPARE(le_ini("Operadora", "chaveiro.ini"), "Embratel");
    // The second save did not mention --numerob, so the column name from the first must still be
    // there although the operator has changed.
    QCOMPARE(le_ini("Chamado", "chaveiro.ini"), "NumeroB");
    const Run imported = run(import_args("chaveiro"));
    QCOMPARE(imported.status, 0);
    // The join shows that the bill was registered under the operator of the second save, so the
    // import used the changed profile.
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas c join operadoras_teste o on "
                      "o.codigo = c.operadora where o.descricao = 'Embratel'")
                 .toInt(),
             1);

    // The compact edition saves its third unit as its own window does.
    const Run compact = run(save_args("compacto") << "--duracao-esta-em"
                                                  << "HH:MI:SS",
                            true, password, "quorvel");
    QCOMPARE(compact.status, 0);
    // The unit is typed in capitals but stored in small letters, and it replaced the Segundos that
    // save_args had already put on the command line.
    QCOMPARE(le_ini("Formato_duracao", "compacto.ini"), "hh:mi:ss");
    QCOMPARE(le_senha("compacto"), test::billing_server().password);

    // What cannot make a profile is refused before anything is written.
    const Run bad_name = run(
        {"--salvar-perfil", "../fora", "--userid", "u", "--database", "b", "--senha-na-entrada"},
        true, password);
    // The name would place the ini file outside the program folder.
    QCOMPARE(bad_name.status, 2);
    const Run bad_unit = run(save_args("unidade") << "--duracao-esta-em"
                                                  << "horas",
                             true, password);
    QCOMPARE(bad_unit.status, 2);
    QVERIFY2(bad_unit.err.startsWith("quorvel5: --duracao-esta-em é Segundos, Minutos ou "
                                     "HH:MI:SS, não \"horas\"."),
             qPrintable(bad_unit.err));
    // Only the profile name and the user are kept from save_args, which drops --senha-na-entrada.
    // Standard input is a pipe and not a terminal, so there is nobody to ask for the password and
    // the run must refuse.
    const Run no_terminal = run(save_args("semterminal").mid(0, 4) << "--database"
                                                                   << "b");
    QCOMPARE(no_terminal.status, 2);
    QVERIFY(no_terminal.err.contains("dê --senha-na-entrada"));
    QVERIFY(!QFile::exists(folder_->filePath("unidade.ini")));
    QVERIFY(!QFile::exists(folder_->filePath("semterminal.ini")));
}

void TestUnattended::password_that_cannot_be_read()
{
    write_profile("sem_senha", db_->banco());
    // The five values are filled in by a single call to arg(), which replaces all the markers at
    // once, so a percent sign inside a path or an address is not taken for another marker.
    const QString reason = QStringLiteral(
        "quorvel5: a senha do perfil \"%1\" (UserID %2, Database %3) não pôde ser lida: %4, e o "
        "arquivo de senhas %5 não existe. Guarde-a com quorvel5 --salvar-perfil %1 "
        "--senha-em-arquivo, ou escreva em %5 a linha banco:usuario:senha (\":\" escrito "
        "\"\\:\"; chmod 600).\n");
    const QString user = test::billing_server().user;
    // Without a session bus (cron) the keyring's password is out of reach.
    const Run cron = run(import_args("sem_senha"), false);
    // Status 2, not 5: the message asks the operator to store the password, and trying again later
    // would not help.
    QCOMPARE(cron.status, 2);
    QCOMPARE(cron.err, reason.arg("sem_senha", user, db_->banco(),
                                  "nenhum chaveiro (Secret Service) responde nesta sessão, como "
                                  "no cron ou no ssh, onde não há barramento de sessão",
                                  password_file()));
    // With one, a profile whose entry is missing.
    grava_ini("User", user, "sem_entrada.ini");
    // Only the ini entries are written and nothing goes into the keyring. The keyring therefore
    // answers but has no password for this profile, which must give a different reason from the
    // one above.
    grava_ini("Database", db_->banco(), "sem_entrada.ini");
    const Run desktop = run(import_args("sem_entrada"));
    QCOMPARE(desktop.status, 2);
    QCOMPARE(desktop.err, reason.arg("sem_entrada", user, db_->banco(),
                                     "o chaveiro do sistema não tem a senha deste perfil (ou não "
                                     "está desbloqueado)",
                                     password_file()));
    QCOMPARE(contas(), 0);
}

void TestUnattended::exit_statuses_data()
{
    // The setup text is matched by its beginning and its end. "refuse the tenth and every delete"
    // therefore installs both triggers, while "refuse the tenth" installs only the first.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("rows_left");
    QTest::newRow("completed") << "" << QStringList() << 0 << 12;
    // Nine records go in, the tenth is refused and the nine are removed again, so none is left.
    QTest::newRow("failed and undone") << "refuse the tenth" << QStringList() << 1 << 0;
    QTest::newRow("wrong input") << "" << QStringList{"--vencimento", "31/02/2027"} << 2 << 0;
    // With deletes refused as well, the undoing cannot succeed and the nine records stay. The
    // limit of one second keeps the run from trying for long.
    QTest::newRow("failed with rows left")
        << "refuse the tenth and every delete" << QStringList{"--prazo-desfazer", "1"} << 3 << 9;
    // The 12 records come from the run made during the setup. The run under test answers No and
    // adds none.
    QTest::newRow("already registered, answered No")
        << "registered" << QStringList{"--nao"} << 4 << 12;
    QTest::newRow("server out of reach") << "unreachable" << QStringList() << 5 << 0;
    // The database answered, so this is no input to fix and no wait to retry.
    QTest::newRow("reference lists unreadable") << "lists unreadable" << QStringList() << 1 << 0;
}

void TestUnattended::exit_statuses()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, extra);
    QFETCH(int, status);
    QFETCH(int, rows_left);
    QString banco = db_->banco();
    if (setup == "unreachable")
        banco = "postgresql://127.0.0.1:1/faturamento";
    write_profile("lote", banco);
    if (setup.startsWith("refuse the tenth")) {
        // The trigger fires before each insert and counts the rows already there: 0 to 8 for the
        // first nine, which pass, and 9 for the tenth, which raises the error.
        db_->sql("create function recusa_decimo() returns trigger language plpgsql as $$ begin "
                 "if (select count(*) from cdrs) >= 9 then raise exception 'recusado'; end if; "
                 "return new; end $$");
        db_->sql("create trigger recusa_decimo before insert on cdrs for each row execute "
                 "function recusa_decimo()");
    }
    if (setup.endsWith("every delete")) {
        db_->sql("create function recusa_exclusao() returns trigger language plpgsql as $$ "
                 "begin raise exception 'exclusão recusada'; end $$");
        db_->sql("create trigger recusa_exclusao before delete on cdrs for each row execute "
                 "function recusa_exclusao()");
    }
    // This first run must complete, otherwise there would be no registered bill for the second to
    // find.
    if (setup == "registered")
        QCOMPARE(run(import_args("lote")).status, 0);
    // With the table renamed the query fails although the connection works, which separates this
    // case from a server out of reach.
    if (setup == "lists unreadable")
        db_->sql("alter table operadoras_teste rename to operadoras_antigas");
    const Run e = run(import_args("lote") + extra);
    QVERIFY2(e.status == status, qPrintable(QString::number(e.status) + '\n' + e.err));
    QCOMPARE(cdrs(), rows_left);
}

// The run's backend ends while it loads (a server restarted, a network cut): undone on a
// fresh connection, and worth retrying later.
void TestUnattended::connection_lost_mid_run_is_temporary()
{
    write_profile("lote", db_->banco());
    slow_inserts();
    QProcess process;
    process.setWorkingDirectory(folder_->path());
    process.setProcessEnvironment(environment(true));
    process.start(program(), import_args("lote"));
    // The count is taken on the test's own connection, and PostgreSQL shows other sessions only
    // committed rows. Five visible records therefore mean that the run commits as it goes, and
    // that ending its connection does not roll them back.
    QTRY_VERIFY_WITH_TIMEOUT(cdrs() >= 5, 30000);
    // The filter picks the run's session by its application name in this database and leaves out
    // the session asking. A result of 1 also proves that there was one connection to cut, so the
    // test cannot pass without having interrupted anything.
    QCOMPARE(db_->sql("select count(pg_terminate_backend(pid)) from pg_stat_activity where "
                      "application_name = 'quorvel' and datname = current_database() and pid <> "
                      "pg_backend_pid()")
                 .toInt(),
             1);
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 5, qPrintable(err));
    QCOMPARE(cdrs(), 0);
    QCOMPARE(contas(), 0);
}

void TestUnattended::typed_values_and_options_checked_first_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("message");
    const QString not_a_date = "não é uma data: escreva o dia, o mês e o ano com quatro "
                               "algarismos, dd/mm/aaaa.";
    // Each of these has the look of a date at first sight, and several would be accepted by a
    // lenient reader that rolled 31/02 over into March or took 26 for a year.
    const std::pair<const char*, const char*> due_dates[] = {
        {"day the month lacks", "31/02/2027"},
        {"two-digit year", "10/12/26"},
        {"zeros", "00/00/0000"},
        {"five-digit year", "10/12/10000"},
        {"year 0", "01/01/0000"},
        {"time after the date", "10/12/2026 10:00"}};
    for (const auto& [name, date] : due_dates)
        QTest::newRow(name)
            << "quorvel5" << QStringList{"--vencimento", date}
            << QStringLiteral("quorvel5: O Vencimento (\"%1\") %2").arg(date, not_a_date);
    QTest::newRow("null start date, two-digit year")
        << "quorvel5" << QStringList{"--data-nula", "10/12/26"}
        << "quorvel5: A data de \"Ligações com data de início nula\" (\"10/12/26\") " + not_a_date;
    QTest::newRow("compact edition, null start date")
        << "quorvel" << QStringList{"--data-nula", "29/02/2027"}
        << "quorvel: A data de \"Ligações com data de início nula\" (\"29/02/2027\") " + not_a_date;
    // One character more than the limit of 200, so the boundary itself is what is tried.
    QTest::newRow("description longer than its column")
        << "quorvel5" << QStringList{"--descricao", QString(201, 'x')}
        << "quorvel5: A Descrição tem 201 caracteres; o banco de faturamento guarda até 200.";
    // Appended to the messages about the options themselves. The rows above, about a typed value,
    // expect the message alone.
    const QString usage = "\nUse quorvel5 --help para ver as opções.";
    QTest::newRow("unknown option") << "quorvel5" << QStringList{"--banco", "x"}
                                    << "quorvel5: opção desconhecida: banco" + usage;
    // The option stands last on the command line, so no argument follows that could be taken as
    // its value.
    QTest::newRow("option without its value") << "quorvel5" << QStringList{"--vencimento"}
                                              << "quorvel5: falta o valor de --vencimento." + usage;
    QTest::newRow("lone file name")
        << "quorvel5" << QStringList{"outra.mdb"}
        << "quorvel5: argumento inesperado: outra.mdb (o arquivo é dado com --arquivo, e o "
           "perfil com --perfil)." +
               usage;
    // Written with an equals sign, option and value form one argument. The value -1 is then not
    // mistaken for an option, and the second run in the test, which keeps only the first argument,
    // still carries the value.
    QTest::newRow("negative undoing time")
        << "quorvel5" << QStringList{"--prazo-desfazer=-1"}
        << "quorvel5: --prazo-desfazer é um número de segundos, não \"-1\"." + usage;
    QTest::newRow("unknown decimal separator")
        << "quorvel5" << QStringList{"--separador=virgul"}
        << "quorvel5: --separador é virgula ou ponto, não \"virgul\"." + usage;
    QTest::newRow("profile option with an import")
        << "quorvel5" << QStringList{"--userid", "x"}
        << "quorvel5: --userid só vale com --salvar-perfil." + usage;
}

void TestUnattended::typed_values_and_options_checked_first()
{
    QFETCH(QString, edition);
    QFETCH(QStringList, extra);
    QFETCH(QString, message);
    write_profile("lote", db_->banco());
    QStringList arguments{"--perfil", "lote", "--arquivo", mdb_};
    // quorvel does not receive the bill's arguments, so a refusal in its rows comes from the
    // option under test.
    if (edition == "quorvel5")
        arguments += bill_args;
    const Run e = run(arguments + extra, true, {}, qPrintable(edition));
    QCOMPARE(e.err, message + '\n');
    QCOMPARE(e.status, 2);
    // Counts cannot be negative, so a sum of zero means that both tables are empty.
    QCOMPARE(cdrs() + contas(), 0);
    // The refusal comes before the run log is opened, not merely before the database is written.
    QVERIFY(!QFile::exists(folder_->filePath("log.txt")));

    // Without a display the window cannot open; these must never try.
    const Run alone = run(extra.mid(0, 1), true, {}, qPrintable(edition));
    // Here the first extra argument is given without a profile or a file. Even so it must be
    // treated as a command-line run and end with status 2.
    QVERIFY2(alone.status == 2, qPrintable(alone.err));
}

void TestUnattended::ctrl_c_in_a_batch_loop_stops_the_loop()
{
    write_profile("lote", db_->banco());
    slow_inserts();
    // Each turn prints its word and the status of the run, which is how the checks below can tell
    // whether the loop went on. The client's name is put in quotes because the joined string
    // passes through the shell, which would split it at the spaces.
    const QString loop =
        QStringLiteral("for f in um dois tres; do \"%1\" --perfil lote --arquivo \"%2\" %3 "
                       "--descricao \"$f\" --nao; echo \"$f: $?\"; done; echo fim")
            .arg(program(), mdb_,
                 bill_args.join(' ').replace("Prefeitura de São João", "'Prefeitura de São João'"));
    Terminal terminal(folder_->path(), {"bash", "-c", loop});
    QTRY_VERIFY_WITH_TIMEOUT(cdrs() >= 5, 30000);
    // SIGINT goes to bash and to the program together. Bash gives up the loop only if the program
    // itself dies of the signal; after an ordinary exit, even with status 130, it would go on to
    // the next word. So the program has to undo its work first and then end by SIGINT.
    terminal.type("\x03");
    QCOMPARE(terminal.finish(), 130);
    const QString output = terminal.output();
    QVERIFY2(output.contains("quorvel5: a importação foi interrompida por um sinal (SIGINT) e "
                             "desfeita."),
             qPrintable(output));
    // "um: " would show that the loop survived the first run, "dois" that a second turn was
    // reported, and "fim" that the script reached its end.
    QVERIFY2(!output.contains("um: ") && !output.contains("dois") && !output.contains("fim"),
             qPrintable(output));
    QCOMPARE(cdrs(), 0);
    QCOMPARE(contas(), 0);
    QFile log(folder_->filePath("log.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The run log is Windows-1252, which agrees with Latin-1 on these letters.
    QVERIFY(QString::fromLatin1(log.readAll())
                .contains("Importação desfeita: interrompida por um sinal (SIGINT)."));
}

// bash closing its terminal sends the job two SIGHUPs a fraction of a millisecond apart.
void TestUnattended::closed_terminal_undoes_the_run()
{
    write_profile("lote", db_->banco());
    slow_inserts();
    // The program is started directly, without a shell between, so pid() is the program's own and
    // the signals below go straight to it.
    Terminal terminal(folder_->path(), QStringList{program()} + import_args("lote"));
    QTRY_VERIFY_WITH_TIMEOUT(cdrs() >= 5, 30000);
    ::kill(terminal.pid(), SIGHUP);
    ::kill(terminal.pid(), SIGHUP);
    // The second signal arrives while the first is being dealt with and must not cut the undoing
    // short. The status shows that the program still ended by SIGHUP, and the empty tables that
    // the undoing was finished.
    QCOMPARE(terminal.finish(), 128 + SIGHUP);
    QCOMPARE(cdrs(), 0);
    QCOMPARE(contas(), 0);
    // The folder must hold no file of an import in progress either, or a later run would take this
    // one for interrupted.
    QCOMPARE(QDir(folder_->path()).entryList({"importacao_em_andamento_*.ini"}), QStringList());
    QFile log(folder_->filePath("log.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromLatin1(log.readAll())
                .contains("Importação desfeita: interrompida por um sinal (SIGHUP)."));
}

void TestUnattended::ctrl_c_at_the_question_answers_no()
{
    write_profile("lote", db_->banco());
    QCOMPARE(run(import_args("lote")).status, 0);
    Terminal terminal(folder_->path(), QStringList{program()} + import_args("lote"));
    // The key is sent only once the question is on the screen. Sent earlier it would interrupt the
    // run somewhere else and not test the answer.
    QVERIFY2(terminal.wait_for("deseja prosseguir? [s/N]"), qPrintable(terminal.output()));
    terminal.type("\x03");
    QCOMPARE(terminal.finish(10000), 130);
    QVERIFY2(terminal.output().contains("Não (interrompida)"), qPrintable(terminal.output()));
    // The 12 records and the one bill are those of the first run; the interrupted question neither
    // added to them nor removed them.
    QCOMPARE(cdrs(), 12);
    QCOMPARE(contas(), 1);
}

void TestUnattended::verification_tells_what_the_run_would_do()
{
    write_profile("lote", db_->banco());
    QCOMPARE(run(import_args("lote")).status, 0);
    // --sim: the run would load the registered bill again and complete.
    const Run yes = run(import_args("lote") << "--verificar"
                                            << "--sim");
    // The check ends with the status the real run would have: 0 when the answer would be Yes, and
    // 4 just below when it would be No.
    QCOMPARE(yes.status, 0);
    QVERIFY2(yes.out.endsWith("e a resposta seria Sim (--sim)\n"), qPrintable(yes.out));
    QCOMPARE(run(import_args("lote") << "--verificar"
                                     << "--nao")
                 .status,
             4);

    // A call type present twice fails the run at the call-type step, and the check says so.
    db_->sql("insert into tipos_ligacao_teste (CODIGO, DESCRICAO) select max(CODIGO) + 1, "
             "'Fatura Operadora X' from tipos_ligacao_teste");
    const Run twice = run(import_args("lote") << "--verificar"
                                              << "--sim");
    QCOMPARE(twice.status, 1);
    QVERIFY2(twice.err.contains("\"Fatura Operadora X\" da operadora Operadora X está "
                                "cadastrado 2 vezes na tabela tipos_ligacao_teste"),
             qPrintable(twice.err));
    // The real run is made too, to confirm that it fails with the status the check foretold.
    QCOMPARE(run(import_args("lote") << "--sim").status, 1);
    // The duplicate was inserted with the highest code plus one, so deleting the highest code
    // removes exactly that row.
    db_->sql("delete from tipos_ligacao_teste where CODIGO = (select max(CODIGO) from "
             "tipos_ligacao_teste)");

    // A run killed outright leaves its bill header: the check names the run.
    db_->sql("delete from cdrs");
    db_->sql("delete from contas_telefonicas");
    slow_inserts();
    QProcess killed;
    killed.setWorkingDirectory(folder_->path());
    killed.setProcessEnvironment(environment(true));
    killed.start(program(), import_args("lote"));
    QTRY_VERIFY_WITH_TIMEOUT(cdrs() >= 5, 30000);
    // SIGKILL cannot be caught, so the program has no chance to undo anything and its bill header
    // and records stay behind.
    killed.kill();
    QVERIFY(killed.waitForFinished(10000));
    // Dropping a trigger takes an exclusive lock on the table, so it waits for an insert of the
    // killed run that the server is still finishing. Counting after it, and not before, gives a
    // number that no longer moves.
    db_->sql("drop trigger devagar on cdrs");
    const int left = cdrs();
    const Run after = run(import_args("lote") << "--verificar");
    // The header left by the killed run counts as a registered bill, and with neither --sim nor
    // --nao given the check ends with 4.
    QCOMPARE(after.status, 4);
    QVERIFY2(after.out.contains(QStringLiteral("): %1 registros e 1 conta continuam no banco; "
                                               "quorvel5 --desfazer-interrompida a desfaz.")
                                    .arg(left)),
             qPrintable(after.out));
    QVERIFY2(after.out.contains("Conta: já cadastrada (1 do mesmo período e operadora, da "
                                "importação interrompida acima)"),
             qPrintable(after.out));
}

void TestUnattended::file_name_in_latin1_bytes()
{
    write_profile("lote", db_->banco());
    // The letter after \xe3 is not a hexadecimal digit, which matters because such an escape takes
    // in every hexadecimal digit that follows it.
    const QByteArray name = "conta\xe7\xe3o.mdb"; // "contação.mdb" in Latin-1
    QFile::copy(mdb_, folder_->filePath("x"));
    // The name is given to the system call as raw bytes. Going through a QString would encode the
    // letters as UTF-8 and produce a different file name.
    QVERIFY(::rename(QFile::encodeName(folder_->filePath("x")).constData(),
                     (QFile::encodeName(folder_->path()) + '/' + name).constData()) == 0);
    // The shell's printf makes the two bytes from octal, \347 being 0xE7 and \343 being 0xE3,
    // because an argument passed as a QString could not carry them unchanged.
    const QString loop =
        QStringLiteral("\"%1\" --perfil lote --arquivo \"$(printf "
                       "'conta\\347\\343o.mdb')\" %2")
            .arg(program(),
                 bill_args.join(' ').replace("Prefeitura de São João", "'Prefeitura de São João'"));
    // Decoding of file names can depend on the locale, so the file must be found both where UTF-8
    // is expected and in the plain C locale. Both turns only check, which leaves the database
    // empty for the real import after them.
    for (const char* locale : {"C.UTF-8", "C"}) {
        QProcess shell;
        shell.setWorkingDirectory(folder_->path());
        QProcessEnvironment env = environment(true);
        env.insert("LC_ALL", locale);
        shell.setProcessEnvironment(env);
        shell.start("bash", {"-c", loop + " --verificar"});
        QVERIFY(shell.waitForFinished(60000));
        const QString out = QString::fromUtf8(shell.readAllStandardOutput());
        QVERIFY2(shell.exitCode() == 0 && out.contains("Registros: 12"),
                 qPrintable(out + shell.readAllStandardError()));
    }
    QProcess shell;
    shell.setWorkingDirectory(folder_->path());
    shell.setProcessEnvironment(environment(true));
    shell.start("bash", {"-c", loop});
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.exitCode(), 0);
    QCOMPARE(cdrs(), 12);
    // The stored name must read with its proper letters, although on disk it is made of bytes that
    // are not valid UTF-8.
    QCOMPARE(db_->sql("select arquivo from contas_telefonicas").toString(),
             QString::fromUtf8("contação.mdb"));
}

// Runs the tests under a QCoreApplication, so the test process itself needs no display.
QTEST_GUILESS_MAIN(TestUnattended)
#include "test_unattended.moc"
