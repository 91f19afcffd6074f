// A signal reaches the program while its billing statement waits on a network gone silent:
// the built quorvel5 as a process, its billing database behind a proxy of the test that stops
// forwarding. The wait ends within a second and the run is undone on a fresh connection.

#include "jet4_writer/jet4_writer.h"
#include "jet4_writer/synthetic_calls.h"
#include "profiles/credential_store.h"
#include "profiles/ini_file.h"
#include "profiles/program_folder.h"
#include "support/billing_server.h"
#include "support/saved_profile.h"
#include "support/tcp_proxy.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace quorvel;

class TestSignalDuringWait : public QObject
{
    Q_OBJECT

private slots:
    void signal_ends_the_wait_data();
    void signal_ends_the_wait();
};

void TestSignalDuringWait::signal_ends_the_wait_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << SIGINT;
    QTest::newRow("terminal closed") << SIGHUP;
    QTest::newRow("stopped") << SIGTERM;
}

void TestSignalDuringWait::signal_ends_the_wait()
{
    QFETCH(int, signal);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(
        QFile::copy(QStringLiteral(QUORVEL_PROGRAM_DIR "/quorvel5"), folder.filePath("quorvel5")));
    set_program_folder(folder.path());
    grava_ini("debugar", "0", "quorvel.ini");
    grava_ini("Conta_Fatura", "Fatura", "quorvel.ini");

    const test::ScratchDatabase db;
    const auto server = test::billing_server();
    test::TcpProxy proxy(server.host, server.port);
    // A profile as "Salvar" writes it, its database reached through the proxy.
    test::write_saved_profile(
        "espera", "Operadora X",
        QStringLiteral("postgresql://127.0.0.1:%1/%2").arg(proxy.port()).arg(db.name()));

    // 300 records at 20 ms each: the run is well inside its record loop when the network goes.
    SyntheticCallsOptions every_value;
    every_value.nulls = false;
    const QString mdb = folder.filePath("chamadas.mdb");
    write_jet4_mdb(mdb, {synthetic_call_table(300, every_value)});
    db.sql("create function devagar() returns trigger language plpgsql as $$ begin perform "
           "pg_sleep(0.02); return new; end $$");
    db.sql("create trigger devagar before insert on cdrs for each row execute function devagar()");

    // Core dumps allowed to the program as far as this process may allow them.
    rlimit own{};
    getrlimit(RLIMIT_CORE, &own);
    const rlimit allowed{own.rlim_max, own.rlim_max};
    setrlimit(RLIMIT_CORE, &allowed);
    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.start(folder.filePath("quorvel5"),
                  {"--perfil", "espera", "--arquivo", mdb, "--tipo", "Fixo", "--cliente",
                   "Prefeitura de São João", "--separador", "ponto", "--prazo-desfazer", "10"});
    QVERIFY(process.waitForStarted());
    setrlimit(RLIMIT_CORE, &own);
    QTRY_VERIFY_WITH_TIMEOUT(db.sql("select count(*) from cdrs").toInt() >= 5, 30000);
    // The program holds the password in memory by now, and would leave no core dump of it.
    QFile limits(QStringLiteral("/proc/%1/limits").arg(process.processId()));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    const QString core_line = QString::fromLatin1(limits.readAll())
                                  .split(QLatin1Char('\n'))
                                  .filter(QStringLiteral("Max core file size"))
                                  .value(0);
    QVERIFY2(core_line.simplified().startsWith(QStringLiteral("Max core file size 0 0")),
             qPrintable(core_line));
    proxy.go_silent(false); // fresh connections still get through: undoing can go on
    QTest::qWait(500);
    QElapsedTimer since_signal;
    since_signal.start();
    ::kill(pid_t(process.processId()), signal);
    // Within a second the wait ends; undoing then opens a fresh connection and deletes.
    QVERIFY2(process.waitForFinished(1000 + 4000), "the program did not end");
    QVERIFY2(since_signal.elapsed() < 1000 + 4000,
             qPrintable(QString::number(since_signal.elapsed())));
    const QString erros = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(erros.contains(QStringLiteral("foi interrompida por um sinal")) &&
                 erros.contains(QStringLiteral("e desfeita")),
             qPrintable(erros));
    // Rows of statements the backend had already taken may still come in until it is blocked
    // by the silent proxy; undoing then removes every tagged row.
    QCOMPARE(db.sql("select count(*) from cdrs where rml_ult_compartilhamento is not null").toInt(),
             0);
    QCOMPARE(db.sql("select count(*) from contas_telefonicas").toInt(), 0);
    set_program_folder({});
}

QTEST_GUILESS_MAIN(TestSignalDuringWait)
#include "test_signal_during_wait.moc"
