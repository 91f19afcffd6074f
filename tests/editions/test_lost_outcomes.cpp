// Runs whose outcome nobody saw: the connection reset while the completion update still runs
// in the server, the program killed with its journal at each phase and recovered at once, and
// a recovery beside a run that is alive. The built quorvel5 as a process against the test
// server, through a proxy whose connections can be cut. Records and their bill header always
// go together: both stay (completed) or both go (undone).

#include "program_folder.h"
#include "support/billing_server.h"
#include "support/resetting_proxy.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

using namespace quorvel;
using namespace quorvel::test;

namespace {

enum class Fault {
    reset_during_completion, // the connection cut while the completion update runs
    reset_after_completion,  // the connection cut after the update took effect, its answer held
    killed_while_writing,    // SIGKILL amid the records, then a recovery at once
    killed_while_completing, // SIGKILL while the completion update runs, then a recovery
    killed_while_undoing,    // SIGKILL while the bill header is being deleted, then a recovery
    header_delete_refused,   // the completion refused, then the header's delete: a recovery
    recovery_beside_live_run // a recovery in the folder of a run that goes on
};

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestLostOutcomes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void outcome_data();
    void outcome();
    void unreadable_journal_undone_with_the_profile();

private:
    bool statement_running(const QString& start) const
    {
        return db_->sql("select count(*) from pg_stat_activity where datname = '" + db_->name() +
                        "' and state = 'active' and query like '" + start + "%'")
                   .toInt() > 0;
    }

    std::unique_ptr<ScratchDatabase> db_;
    std::unique_ptr<ResettingProxy> proxy_;
    std::unique_ptr<QTemporaryDir> folder_;
};

void TestLostOutcomes::init()
{
    db_ = std::make_unique<ScratchDatabase>();
    proxy_ = std::make_unique<ResettingProxy>(billing_server().port);
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    make_program_folder(
        folder_->path(), "Operadora X",
        QStringLiteral("postgresql://127.0.0.1:%1/%2").arg(proxy_->port()).arg(db_->name()));
}

void TestLostOutcomes::cleanup()
{
    proxy_.reset();
    db_.reset();
    folder_.reset();
}

void TestLostOutcomes::outcome_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("run_status");        // -1: killed
    QTest::addColumn<QString>("recovery_says"); // empty: no recovery
    QTest::addColumn<QString>("run_says");
    QTest::addColumn<int>("cdrs"); // left, none of them tagged
    QTest::addColumn<int>("bills");

    QTest::newRow("connection reset during the completion update: undone")
        << Fault::reset_during_completion << 12 << 5 << QString() << QString() << 0 << 0;
    QTest::newRow("killed while writing, recovered at once: undone")
        << Fault::killed_while_writing << 300 << -1 << "foi desfeita:" << QString() << 0 << 0;
    QTest::newRow("killed while completing, recovered at once: undone")
        << Fault::killed_while_completing << 12 << -1
        << "foi desfeita: 12 registros e 1 conta removidos." << QString() << 0 << 0;
    QTest::newRow("killed while undoing, recovered at once: the undoing finished")
        << Fault::killed_while_undoing << 12 << -1
        << "foi desfeita: 0 registros e 1 conta removidos." << QString() << 0 << 0;
    QTest::newRow("completion refused, header delete refused, then a recovery: undone")
        << Fault::header_delete_refused << 12 << 3
        << "foi desfeita: 0 registros e 1 conta removidos." << QString() << 0 << 0;
    QTest::newRow("recovery beside a live run: left alone, the run completes")
        << Fault::recovery_beside_live_run << 300 << 0
        << "ainda está em andamento em outro programa aberto: ela não foi interrompida, e nada "
           "dela foi excluído."
        << QString() << 300 << 1;
    QTest::newRow("connection reset after the completion took effect: completed")
        << Fault::reset_after_completion << 12 << 0 << QString()
        << "mas a conclusão foi efetivada: a importação está concluída, com todos os registros "
           "e a conta cadastrada."
        << 12 << 1;
}

void TestLostOutcomes::outcome()
{
    QFETCH(Fault, fault);
    QFETCH(int, records);
    QFETCH(int, run_status);
    QFETCH(QString, recovery_says);
    QFETCH(QString, run_says);
    QFETCH(int, cdrs);
    QFETCH(int, bills);

    const QString mdb = folder_->filePath("conta.mdb");
    write_bill(mdb, QDate(2006, 1, 5), records);
    switch (fault) {
    case Fault::killed_while_writing:
    case Fault::recovery_beside_live_run:
        db_->sql("create function devagar() returns trigger language plpgsql as $$ begin perform "
                 "pg_sleep(0.02); return new; end $$");
        db_->sql("create trigger devagar before insert on cdrs for each row execute function "
                 "devagar()");
        break;
    case Fault::reset_during_completion:
    case Fault::reset_after_completion:
    case Fault::killed_while_completing:
        db_->sql("create function conclusao_lenta() returns trigger language plpgsql as $$ begin "
                 "perform pg_sleep(3); return null; end $$");
        db_->sql("create trigger conclusao_lenta after update on cdrs for each statement "
                 "execute function conclusao_lenta()");
        break;
    case Fault::killed_while_undoing:
    case Fault::header_delete_refused:
        // The completion is refused, so the run is undone; its header's delete is slow, or
        // refused until the trigger goes.
        db_->sql("create function recusa_conclusao() returns trigger language plpgsql as $$ "
                 "begin raise exception 'conclusão recusada'; end $$");
        db_->sql("create trigger recusa_conclusao before update on cdrs for each statement "
                 "execute function recusa_conclusao()");
        db_->sql(fault == Fault::killed_while_undoing
                     ? "create function exclusao_lenta() returns trigger language plpgsql as $$ "
                       "begin perform pg_sleep(3); return null; end $$"
                     : "create function exclusao_lenta() returns trigger language plpgsql as $$ "
                       "begin raise exception 'exclusão recusada'; end $$");
        db_->sql("create trigger exclusao_lenta before delete on contas_telefonicas for each "
                 "statement execute function exclusao_lenta()");
        break;
    }

    QProcess run;
    run.setWorkingDirectory(folder_->path());
    QStringList arguments = QStringList{"--perfil", perfil, "--arquivo", mdb} + campos_conta;
    if (fault == Fault::header_delete_refused)
        arguments << "--prazo-desfazer"
                  << "1";
    run.start(folder_->filePath("quorvel5"), arguments);
    QVERIFY(run.waitForStarted());
    std::optional<Ended> run_end;
    switch (fault) {
    case Fault::killed_while_writing:
    case Fault::recovery_beside_live_run:
        QTRY_VERIFY_WITH_TIMEOUT(db_->sql("select count(*) from cdrs").toInt() >= 5, 30000);
        break;
    case Fault::reset_during_completion:
    case Fault::killed_while_completing:
        QTRY_VERIFY_WITH_TIMEOUT(statement_running("update cdrs set"), 30000);
        break;
    case Fault::reset_after_completion:
        // The answer is held back once the update runs; the cut comes once it took effect.
        QTRY_VERIFY_WITH_TIMEOUT(statement_running("update cdrs set"), 30000);
        proxy_->hold_replies();
        QTRY_COMPARE_WITH_TIMEOUT(
            db_->sql("select count(*) from cdrs where rml_ult_compartilhamento is null").toInt(),
            records, 30000);
        break;
    case Fault::killed_while_undoing:
        QTRY_VERIFY_WITH_TIMEOUT(statement_running("delete from contas_telefonicas"), 30000);
        break;
    case Fault::header_delete_refused:
        run_end = ended(run);
        QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
        QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 1);
        db_->sql("drop trigger exclusao_lenta on contas_telefonicas");
        break;
    }
    if (fault == Fault::reset_during_completion || fault == Fault::reset_after_completion)
        proxy_->cut();
    else if (run_status == -1)
        run.kill();

    if (!recovery_says.isEmpty()) {
        QProcess recovery;
        recovery.setWorkingDirectory(folder_->path());
        recovery.start(folder_->filePath("quorvel5"), {"--desfazer-interrompida"});
        const Ended end = ended(recovery);
        QVERIFY2(end.status == 0 && end.err.join('\n').contains(recovery_says),
                 qPrintable(QString::number(end.status) + ' ' + end.err.join('\n')));
    }
    const Ended end = run_end ? *run_end : ended(run);
    QVERIFY2(end.status == run_status, qPrintable(end.err.join('\n')));
    QVERIFY2(end.err.join('\n').contains(run_says), qPrintable(end.err.join('\n')));
    // Once the run's session is gone nothing more can change: the rows are final.
    QTRY_COMPARE_WITH_TIMEOUT(db_->sql("select count(*) from pg_stat_activity where datname = '" +
                                       db_->name() + "' and application_name = 'quorvel'")
                                  .toInt(),
                              0, 10000);
    QCOMPARE(
        db_->sql("select count(*) from cdrs where rml_ult_compartilhamento is not null").toInt(),
        0);
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), cdrs);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), bills);
    QCOMPARE(journals(folder_->path()), QStringList());
}

// A run killed amid its records whose journal was then cut short: the data source and user
// it named are lost, so --desfazer-interrompida needs the connection of --perfil, and then
// removes the rows of the tag the journal's name carries.
void TestLostOutcomes::unreadable_journal_undone_with_the_profile()
{
    const QString mdb = folder_->filePath("conta.mdb");
    write_bill(mdb, QDate(2006, 1, 5), 300);
    db_->sql("create function devagar() returns trigger language plpgsql as $$ begin perform "
             "pg_sleep(0.02); return new; end $$");
    db_->sql("create trigger devagar before insert on cdrs for each row execute function "
             "devagar()");
    QProcess run;
    run.setWorkingDirectory(folder_->path());
    run.start(folder_->filePath("quorvel5"),
              QStringList{"--perfil", perfil, "--arquivo", mdb} + campos_conta);
    QTRY_VERIFY_WITH_TIMEOUT(db_->sql("select count(*) from cdrs").toInt() >= 5, 30000);
    run.kill();
    QCOMPARE(ended(run).status, -1);
    const QStringList found = journals(folder_->path());
    QCOMPARE(found.size(), 1);
    const QString tag = found[0].mid(QString("importacao_em_andamento_").size(), 14);
    QFile journal(folder_->filePath(found[0]));
    QVERIFY(journal.open(QIODevice::ReadWrite));
    QVERIFY(journal.resize(30)); // "[default]", the tag, and half of the data source
    journal.close();

    const auto recover = [this](const QStringList& arguments) {
        QProcess recovery;
        recovery.setWorkingDirectory(folder_->path());
        recovery.start(folder_->filePath("quorvel5"),
                       QStringList{"--desfazer-interrompida"} + arguments);
        return ended(recovery);
    };
    const Ended without = recover({});
    QCOMPARE(without.status, 2);
    QVERIFY2(without.err.join('\n').contains("está incompleto ou danificado: o banco e o usuário "
                                             "dela não puderam ser lidos. Para desfazê-la, "
                                             "informe a conexão"),
             qPrintable(without.err.join('\n')));
    QVERIFY(db_->sql("select count(*) from cdrs").toInt() >= 5);
    QCOMPARE(journals(folder_->path()), found);

    const Ended with = recover({"--perfil", perfil});
    QVERIFY2(with.status == 0 && with.err.join('\n').contains("A importação de marca de execução " +
                                                              tag + " foi desfeita:"),
             qPrintable(with.err.join('\n')));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    QCOMPARE(journals(folder_->path()), QStringList());
}

QTEST_GUILESS_MAIN(TestLostOutcomes)
#include "test_lost_outcomes.moc"
