// The files the program keeps on the operator's machine (logs that hold every called number,
// journals that name the billing user) and a core dump of its memory (which holds the
// password) stay the operator's.
#include "import/diario_importacao.h"
#include "import/run_logs.h"
#include "profiles/arquivos_privados.h"
#include "profiles/program_folder.h"
#include "support/billing_faults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;

namespace {

// Has the program write its logs, journal, lock and settings folder under a temporary directory,
// then reads the permission bits back from the file system. init() points the program folder at
// that directory and cleanup() undoes this, also after a failed check. The umask belongs to the
// whole process, so tests that change it save the old value for cleanup() to restore. Two further
// tests fill a small disk under an open log and crash a forked child to look for a core dump.
mode_t mode_of(const QString& path)
{
    struct stat info
    {
    };
    // A mode that no check expects, so a missing file fails the comparison instead of passing
    // unnoticed.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 07777;
    return info.st_mode & 07777;
}

// Whether a child that crashes leaves a core dump, with core dumps turned off first or not.
bool child_dumps_core(const QString& folder, bool turned_off)
{
    // The crash, the changed directory and the raised limit stay in the child; the test process
    // only reads how it ended.
    const pid_t child = fork();
    if (child == 0) {
        if (::chdir(QFile::encodeName(folder).constData()) != 0)
            _exit(100);
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        // Raised before the call under test, so that a low limit inherited from the shell is not
        // mistaken for its effect.
        setrlimit(RLIMIT_CORE, &unlimited);
        if (turned_off)
            desliga_despejo_de_memoria();
        // Qt Test may have installed its own handler, which the child inherits; the default action
        // is the one that dumps core.
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        _exit(101);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // WCOREDUMP means something only for a child killed by a signal, hence the order. The exits
    // with 100 and 101 count as no dump.
    return WIFSIGNALED(status) && WCOREDUMP(status);
}

} // namespace

class TestPrivateFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void files_owner_only_whatever_the_umask_data();
    void files_owner_only_whatever_the_umask();
    void settings_folder_owner_only();
    void full_disk_named_in_statement_log();
    void no_core_dump();

private:
    std::unique_ptr<QTemporaryDir> folder_;
    // cleanup() applies this after tests that never touch the umask too, so it needs a sensible
    // value from the start.
    mode_t umask_before_ = 022;
};

void TestPrivateFiles::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    set_program_folder(folder_->path());
}

void TestPrivateFiles::cleanup()
{
    ::umask(umask_before_);
    set_program_folder({});
    folder_.reset();
}

void TestPrivateFiles::files_owner_only_whatever_the_umask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("left_open_before"); // an earlier version made the files 0644
    // A file created with 0666 would come out as 0644 under this mask and as 0666 under a mask of
    // 0, so 600 in both rows has to come from the program.
    QTest::newRow("usual umask") << 022 << false;
    QTest::newRow("permissive umask") << 0 << false;
    QTest::newRow("files of an earlier version") << 022 << true;
}

void TestPrivateFiles::files_owner_only_whatever_the_umask()
{
    QFETCH(int, mask);
    QFETCH(bool, left_open_before);
    const QDir folder(folder_->path());
    const QString marca = QStringLiteral("07032007140509");
    if (left_open_before)
        for (const QString& name : {QStringLiteral("log.txt"), QStringLiteral("log.sql")}) {
            QFile old(folder.filePath(name));
            QVERIFY(old.open(QIODevice::WriteOnly));
            // Qt's flags use one hexadecimal digit each for owner, current user, group and others,
            // so 0x6644 is 0644 on disk. A creation mode has no effect on an existing file, so
            // this row requires the program to narrow it.
            QVERIFY(old.setPermissions(QFileDevice::Permissions(0x6644)));
        }
    umask_before_ = ::umask(mode_t(mask));

    logs_execucao logs;
    logs.relogio = [] { return QDateTime(QDate(2007, 3, 7), QTime(14, 5, 9)); };
    abre_logs(logs, true);
    grava_sql(logs, QStringLiteral("insert into cdrs values ('2201')"));
    fecha_logs(logs);
    grava_log_avulso(QStringLiteral("Importação desfeita"));
    grava_diario({marca, QStringLiteral("postgresql://servidor/faturamento"),
                  QStringLiteral("faturista"), QStringLiteral("quorvel5"),
                  QDateTime::currentDateTime()});
    // Touches the journal a second time, so the mode checked below is the one left after an
    // update, not just after creation.
    anota_fase_diario(marca, fase_diario::concluindo);

    // Held until the function ends, so the .lck file is examined while the lock is taken.
    const std::optional<trava_diario> trava = trava_diario::toma(marca);
    QVERIFY(trava);
    // Modes are compared as octal text, so a failure shows 644 rather than 420.
    for (const QString& name :
         {QStringLiteral("log.txt"), QStringLiteral("log.sql"), arquivo_diario(marca),
          arquivo_diario(marca).replace(".ini", ".lck")})
        QCOMPARE(QString::number(mode_of(folder.filePath(name)), 8), QStringLiteral("600"));
}

void TestPrivateFiles::settings_folder_owner_only()
{
    umask_before_ = ::umask(022);
    const QTemporaryDir home;
    // Keeps the test away from the real settings of whoever runs it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    const QString installed = home.path() + QStringLiteral("/usr/bin");
    QVERIFY(QDir().mkpath(installed));

    const QString settings = settings_folder_for(installed);
    QCOMPARE(settings, home.path() + QStringLiteral("/quorvel"));
    QCOMPARE(QString::number(mode_of(settings), 8), QStringLiteral("700"));

    // A folder that an earlier version left open to all is narrowed at the next start.
    QVERIFY(QFile::setPermissions(settings, QFileDevice::Permissions(0x7755)));
    settings_folder_for(installed);
    QCOMPARE(QString::number(mode_of(settings), 8), QStringLiteral("700"));
    qunsetenv("XDG_CONFIG_HOME");
}

void TestPrivateFiles::full_disk_named_in_statement_log()
{
    test::SmallDisk disk;
    if (!disk.available())
        QSKIP(qPrintable(disk.why_not()));
    set_program_folder(disk.path());
    logs_execucao logs;
    logs.relogio = [] { return QDateTime(QDate(2007, 3, 7), QTime(14, 5, 9)); };
    // The logs are opened while there is still room, so the failure falls on the write and not on
    // the opening.
    abre_logs(logs, true);
    // The last block of log.sql keeps some room: a long entry is written in part, then fails.
    disk.fill();
    try {
        grava_sql(logs, QStringLiteral("insert into cdrs values ('%1')").arg(QString(6000, 'x')));
        QFAIL("the full disk was not reported");
    } catch (const std::exception& failure) {
        const QString text = QString::fromUtf8(failure.what());
        QVERIFY2(text.contains(QStringLiteral("log.sql")), qPrintable(text));
        // Compared with strerror's own text, not fixed English words, because the message follows
        // the locale.
        QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(text));
    }
    fecha_logs(logs);
}

void TestPrivateFiles::no_core_dump()
{
    const QTemporaryDir crash_folder;
    // A control run: without a dump when dumps are allowed, the absence of one in the next check
    // would prove nothing.
    if (!child_dumps_core(crash_folder.path(), false))
        QSKIP("this machine writes no core dump even when allowed (its core pattern)");
    QVERIFY(!child_dumps_core(crash_folder.path(), true));
}

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "test_private_files.moc"
