// registros_por_transacao on PostgreSQL: the pipelined loop commits every N records, and
// whatever ends a run early (a refused record, a backend killed, the program killed) leaves
// at most the uncommitted records to the server's rollback and the rest to undoing.

#include "editions/edicao.h"
#include "import/diario_importacao.h"
#include "import/importacao.h"
#include "import/recuperacao.h"
#include "profiles/ini_file.h"
#include "profiles/program_folder.h"
#include "run_support.h"
#include "support/billing_faults.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <memory>

using namespace quorvel;
using namespace quorvel::test;

namespace {

constexpr int records = 300;

// A narrow pipeline, so that what is committed at a record's progress is known exactly.
edicao eight_in_flight()
{
    edicao e = edicao_completa();
    e.registros_em_voo = 8;
    return e;
}

tempos_execucao per_transaction(int n)
{
    tempos_execucao tempos = short_waits;
    tempos.registros_por_transacao = n;
    return tempos;
}

int tagged_rows(const ScratchDatabase& db)
{
    return db.sql("select count(*) from cdrs where rml_ult_compartilhamento = '" + tag + "'")
        .toInt();
}

} // namespace

class TestTransactionBatches : public QObject, public RunFolder
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void grouped_run_equals_one_at_a_time_data();
    void grouped_run_equals_one_at_a_time();
    void another_session_sees_whole_groups_data();
    void another_session_sees_whole_groups();
    void backend_killed_inside_a_group();
    void program_killed_inside_a_group_then_recovery();
    void setting_read_and_refused();
};

void TestTransactionBatches::init()
{
    RunFolder::init();
    write_jet4_mdb(mdb_, {chamadas(distinct_extensions(records))});
}

void TestTransactionBatches::cleanup()
{
    RunFolder::cleanup();
}

void TestTransactionBatches::grouped_run_equals_one_at_a_time_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("one_window"); // 0: the pipelined loop; 1: one statement at a time
    QTest::addColumn<int>("refused");    // 0: none
    QTest::newRow("100 a group, completed") << 100 << 0 << 0;
    QTest::newRow("1000 a group (more than the file), completed") << 1000 << 0 << 0;
    QTest::newRow("100 a group, refused at a group's first record") << 100 << 0 << 101;
    QTest::newRow("100 a group, refused inside the second group") << 100 << 0 << 150;
    QTest::newRow("100 a group, refused at the last record") << 100 << 0 << records;
    QTest::newRow("one statement at a time, 100 a transaction, refused in the second")
        << 100 << 1 << 150;
}

// Groups change when records take effect, nothing that the run shows or leaves.
void TestTransactionBatches::grouped_run_equals_one_at_a_time()
{
    QFETCH(int, n);
    QFETCH(int, one_window);
    QFETCH(int, refused);
    ScratchDatabase reference_db;
    ScratchDatabase db;
    if (refused) {
        refuse_insert_of(reference_db, QString::number(10000 + refused));
        refuse_insert_of(db, QString::number(10000 + refused));
    }
    JanelaQueAceita reference_window;
    executa_importacao(
        run_params_ignorando_nulos(reference_db.banco(), mdb_), one_record_at_a_time(),
        reference_window.operacoes(), [] { return press; }, nullptr, short_waits);
    const Rastro reference = rastro(reference_window, reference_db, folder_->path());

    JanelaQueAceita janela;
    executa_importacao(
        run_params_ignorando_nulos(db.banco(), mdb_),
        one_window ? one_record_at_a_time() : edicao_completa(), janela.operacoes(),
        [] { return press; }, nullptr, per_transaction(n));
    const Rastro grouped = rastro(janela, db, folder_->path());

    // The same but for what undoing removed: whole groups, the server having rolled back the
    // one the refused record was in. Waiting for every answer, those before it; pipelined,
    // also those sent after it, whose synchronisation points committed them.
    QCOMPARE(without_removed_count(grouped.mensagens), without_removed_count(reference.mensagens));
    QCOMPARE(removed_in(reference.mensagens), refused ? refused - 1 : 0);
    const int removed = removed_in(grouped.mensagens);
    const int before = refused ? (refused - 1) / n * n : 0;
    if (one_window || !refused)
        QCOMPARE(removed, before);
    else
        QVERIFY2(removed % n == 0 && removed >= before && removed <= records - n,
                 qPrintable(QString::number(removed)));
    QCOMPARE(without_removed_count(grouped.status), without_removed_count(reference.status));
    QCOMPARE(without_removed_count(grouped.log_txt), without_removed_count(reference.log_txt));
    QCOMPARE(grouped.cdrs, reference.cdrs);
    QCOMPARE(grouped.contas, reference.contas);
    QCOMPARE(grouped.cdrs.size(), qsizetype(refused ? 0 : records));
    if (refused)
        QVERIFY2(grouped.mensagens.value(0).contains(
                     QStringLiteral("importar o registro %1 da origem").arg(refused)),
                 qPrintable(grouped.mensagens.value(0)));
}

void TestTransactionBatches::another_session_sees_whole_groups_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("seen_at_least");
    QTest::addColumn<int>("seen_at_most");
    // At record 150's progress, eight records in flight: with each statement by itself,
    // every row sent is there; with 100 a group, the first group alone.
    QTest::newRow("each statement by itself") << 1 << 150 << 158;
    QTest::newRow("100 a group") << 100 << 100 << 100;
}

// What another session sees while the run loads: the rows of the groups committed so far.
void TestTransactionBatches::another_session_sees_whole_groups()
{
    QFETCH(int, n);
    QFETCH(int, seen_at_least);
    QFETCH(int, seen_at_most);
    ScratchDatabase db;
    JanelaQueAceita janela;
    int seen = -1;
    janela.ao_status = [&](const QString& texto) {
        if (texto == "Importado registro 150 de 300")
            seen = tagged_rows(db);
    };
    executa_importacao(
        run_params_ignorando_nulos(db.banco(), mdb_), eight_in_flight(), janela.operacoes(),
        [] { return press; }, nullptr, per_transaction(n));
    QCOMPARE(janela.mensagens(), QStringList());
    QVERIFY2(seen >= seen_at_least && seen <= seen_at_most, qPrintable(QString::number(seen)));
    QCOMPARE(db.sql("select count(*) from cdrs").toInt(), records);
}

// The run's backend is terminated inside its second group: the server rolls the group
// back, undoing removes the first over a new connection, and nothing is left.
void TestTransactionBatches::backend_killed_inside_a_group()
{
    ScratchDatabase db;
    JanelaQueAceita janela;
    janela.a_cada_passe = [&](int passes) {
        if (passes == 150)
            terminate_backends(db.name());
    };
    executa_importacao(
        run_params_ignorando_nulos(db.banco(), mdb_), edicao_completa(), janela.operacoes(),
        [] { return press; }, nullptr, per_transaction(100));
    QCOMPARE(janela.mensagens().size(), 1);
    QVERIFY2(janela.mensagens()[0].contains("terminat"), qPrintable(janela.mensagens()[0]));
    QCOMPARE(db.sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db.sql("select count(*) from contas_telefonicas").toInt(), 0);
    QVERIFY2(log_entries(folder_->path(), "log.txt").last().startsWith("Importação desfeita: "),
             qPrintable(log_entries(folder_->path(), "log.txt").last()));
}

namespace {

// The child process: a run of 100 records a group that stops, for good, at record 150's
// progress (inside the second group) once it has said so.
int run_until_killed(const QString& folder, const QString& banco, const QString& mdb)
{
    set_program_folder(folder);
    JanelaQueAceita janela;
    operacoes_janela o = janela.operacoes();
    o.define_status = [](const QString& texto) {
        if (texto != QStringLiteral("Importado registro 150 de 300"))
            return;
        std::fputs("at record\n", stdout);
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    };
    executa_importacao(
        run_params_ignorando_nulos(banco, mdb), eight_in_flight(), o, [] { return press; }, nullptr,
        per_transaction(100));
    return 1; // not killed
}

} // namespace

// SIGKILL inside the second group: the server rolls that group back by itself, the first
// stays with the run's tag, and the next start's undoing removes it.
void TestTransactionBatches::program_killed_inside_a_group_then_recovery()
{
    ScratchDatabase db;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--run-until-killed", folder_->path(), db.banco(), mdb_});
    QVERIFY(child.waitForReadyRead(60000));
    QCOMPARE(child.readLine(), QByteArray("at record\n"));
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The killed run's backend goes once it reads the closed socket.
    QDeadlineTimer deadline(10000);
    while (db.sql("select count(*) from pg_stat_activity where datname = current_database() and "
                  "application_name = 'quorvel'")
                   .toInt() > 0 &&
           !deadline.hasExpired())
        QThread::msleep(20);
    QCOMPARE(tagged_rows(db), 100);

    const std::vector<diario_importacao> found = importacoes_interrompidas();
    QCOMPARE(found.size(), size_t(1));
    const auto server = billing_server();
    const resultado_recuperacao undone =
        desfaz_importacao_interrompida(found[0], {server.user, server.password, db.banco()});
    QCOMPARE(undone.cdrs, qint64(100));
    QCOMPARE(undone.contas, qint64(1));
    QCOMPARE(db.sql("select count(*) from cdrs").toInt(), 0);
    QVERIFY(importacoes_interrompidas().empty());
}

// The key of quorvel.ini: read when no caller gives a number, and a value that is not a
// whole number from 1 refuses the run before anything is opened.
void TestTransactionBatches::setting_read_and_refused()
{
    const struct
    {
        const char* text;
        std::optional<int> value;
    } cases[] = {{"", 1},    {"1", 1},    {"1000", 1000}, {"0", {}},
                 {"-5", {}}, {"dez", {}}, {" 100", {}},   {"1.5", {}}};
    for (const auto& c : cases)
        QCOMPARE(le_registros_por_transacao(QString::fromUtf8(c.text)), c.value);

    ScratchDatabase db;
    grava_ini("registros_por_transacao", "zero", "quorvel.ini");
    JanelaQueAceita refused;
    QCOMPARE(executa_importacao(
                 run_params_ignorando_nulos(db.banco(), mdb_), edicao_completa(),
                 refused.operacoes(), [] { return press; }, nullptr, short_waits),
             fim_importacao::recusada);
    QCOMPARE(refused.mensagens(),
             QStringList({"mensagem ok [] A chave registros_por_transacao de quorvel.ini deve "
                          "ser um número inteiro a partir de 1."}));
    QCOMPARE(db.sql("select count(*) from contas_telefonicas").toInt(), 0);

    // Read from the file: another session sees the first group alone at record 150.
    grava_ini("registros_por_transacao", "100", "quorvel.ini");
    JanelaQueAceita janela;
    int seen = -1;
    janela.ao_status = [&](const QString& texto) {
        if (texto == "Importado registro 150 de 300")
            seen = tagged_rows(db);
    };
    QCOMPARE(executa_importacao(
                 run_params_ignorando_nulos(db.banco(), mdb_), eight_in_flight(),
                 janela.operacoes(), [] { return press; }, nullptr, short_waits),
             fim_importacao::concluida);
    QCOMPARE(seen, 100);
}

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--run-until-killed") == 0)
        return run_until_killed(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                QString::fromLocal8Bit(argv[4]));
    TestTransactionBatches test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_transaction_batches.moc"
