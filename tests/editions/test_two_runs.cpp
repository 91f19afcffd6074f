// Two runs against one billing database at the same instant, as two desktops (two program
// folders) pressing "Importar" together: the built programs as processes, released at once,
// twenty rounds each. Whatever the interleaving, a bill is loaded whole or not at all, once,
// under a tag of its own, and the carrier's call type is made once.

#include "profiles/ini_file.h"
#include "profiles/program_folder.h"
#include "program_folder.h"
#include "support/billing_server.h"
#include "support/simultaneous_start.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace quorvel;
using namespace quorvel::test;

namespace {

constexpr int rounds = 20;
constexpr int records = 12;
// The two bills fall in different months so that a query on the month of data_inicio can tell
// whose rows survived: 1 means the bill of run a, 2 the bill of run b.
const QDate january(2006, 1, 5);
const QDate february(2006, 2, 5);

} // namespace

// One scratch database serves every row and round, so each test begins by clearing the billing
// rows and writing the Database entry it needs. The two desktops are two folders with a profile of
// the same name, both pointing at that one database.
class TestTwoRuns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void same_instant_data();
    void same_instant();
    void call_type_held_twice_data();
    void call_type_held_twice();

private:
    // Only quorvel5 is given the bill's fields and --nao. The answer is fixed on the command line,
    // so a run that finds the bill already registered ends with status 4 instead of waiting for
    // somebody to type.
    QStringList arguments(const QString& programa, const QString& mdb) const
    {
        QStringList list{"--perfil", perfil, "--arquivo", mdb};
        if (programa == QLatin1String("quorvel5"))
            list << campos_conta << "--nao";
        return list;
    }
    void reset_billing_rows() const;
    // The billing database of both desktops' profile.
    void use_database(const QString& banco) const
    {
        // The ini name passed to grava_ini carries no folder, so the program folder has to be
        // switched before each write. The loop ends with desktop_b_ as this process's program
        // folder.
        for (const QTemporaryDir* desktop : {&desktop_a_, &desktop_b_}) {
            set_program_folder(desktop->path());
            grava_ini("Database", banco, perfil + ".ini");
        }
    }

    // Held by pointer because the database is created in initTestCase and dropped in
    // cleanupTestCase, not with the test object.
    std::unique_ptr<ScratchDatabase> db_;
    QTemporaryDir desktop_a_;
    QTemporaryDir desktop_b_;
};

void TestTwoRuns::initTestCase()
{
    QVERIFY(desktop_a_.isValid() && desktop_b_.isValid());
    db_ = std::make_unique<ScratchDatabase>();
    for (const QTemporaryDir* desktop : {&desktop_a_, &desktop_b_})
        make_program_folder(desktop->path(), "Operadora X", db_->banco());
    // Once is enough for all rounds: reset_billing_rows deletes rows and leaves the rest of the
    // database as it was set up here.
    refuse_number_9999(*db_);
}

void TestTwoRuns::cleanupTestCase()
{
    db_.reset();
}

// Back to the reference rows: no call record, no bill, no call type but the reference one.
void TestTwoRuns::reset_billing_rows() const
{
    // Rows that point go before the rows pointed to: a call type names its tariff in codigo_tarif,
    // so tipos_ligacao_teste is emptied before tarifacao. Keep this order when adding a table.
    db_->sql("delete from cdrs");
    db_->sql("delete from contas_telefonicas");
    db_->sql("delete from tipos_ligacao_teste where codigo <> 1");
    db_->sql("delete from tarifacao where codigo <> 1");
}

void TestTwoRuns::same_instant_data()
{
    QTest::addColumn<QString>("programa_a");
    QTest::addColumn<QString>("programa_b");
    // When this is true both runs receive the very same path, and refused_b has no effect because
    // no second file is written.
    QTest::addColumn<bool>("one_bill"); // b imports a's file: the same bill
    QTest::addColumn<int>("refused_a"); // the record of a's bill the database refuses (0: none)
    QTest::addColumn<int>("refused_b");
    // The statuses; for one bill of quorvel5 in either order, one loads and the other is asked.
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<bool>("either_order");
    QTest::addColumn<int>("cdrs");
    QTest::addColumn<int>("bills");
    QTest::addColumn<bool>("odbc"); // through Qt's ODBC driver, as to Oracle, not libpq

    // Both runs race to register the same bill. Whichever loses must end with status 4 and add
    // nothing, which leaves 12 records and one bill.
    QTest::newRow("quorvel5, one bill: one loads it, the other is asked")
        << "quorvel5"
        << "quorvel5" << true << 0 << 0 << QList<int>{0, 4} << true << records << 1 << false;
    // Record 7 of 12 is refused, so the failing run has already got past six records. The expected
    // total is still exactly 12, all of the other bill, which means those six must be gone at the
    // end.
    QTest::newRow("quorvel5, two bills, the second refused at record 7")
        << "quorvel5"
        << "quorvel5" << false << 0 << 7 << QList<int>{0, 1} << false << records << 1 << false;
    QTest::newRow("quorvel5, two bills, the first refused at record 7")
        << "quorvel5"
        << "quorvel5" << false << 7 << 0 << QList<int>{1, 0} << false << records << 1 << false;
    // This edition gets no --nao and both runs are expected to end with 0, so the same file counts
    // twice: 2 * 12 = 24 records. Its rows expect no entry in contas_telefonicas.
    QTest::newRow("quorvel, one file twice: both load it")
        << "quorvel"
        << "quorvel" << true << 0 << 0 << QList<int>{0, 0} << false << 2 * records << 0 << false;
    QTest::newRow("quorvel, two bills, the second refused at record 7")
        << "quorvel"
        << "quorvel" << false << 0 << 7 << QList<int>{0, 1} << false << records << 0 << false;
    QTest::newRow("quorvel, two bills, the first refused at record 7")
        << "quorvel"
        << "quorvel" << false << 7 << 0 << QList<int>{1, 0} << false << records << 0 << false;
    // The two editions share the call records and the call type, but only quorvel5 adds a bill,
    // hence one bill beside the 12 records.
    QTest::newRow("quorvel5 beside quorvel refused at record 7")
        << "quorvel5"
        << "quorvel" << false << 0 << 7 << QList<int>{0, 1} << false << records << 1 << false;
    QTest::newRow("quorvel5 through ODBC, one bill: one loads it, the other is asked")
        << "quorvel5"
        << "quorvel5" << true << 0 << 0 << QList<int>{0, 4} << true << records << 1 << true;
    QTest::newRow("quorvel through ODBC, two bills, the second refused at record 7")
        << "quorvel"
        << "quorvel" << false << 0 << 7 << QList<int>{0, 1} << false << records << 0 << true;
}

void TestTwoRuns::same_instant()
{
    QFETCH(QString, programa_a);
    QFETCH(QString, programa_b);
    QFETCH(bool, one_bill);
    QFETCH(int, refused_a);
    QFETCH(int, refused_b);
    QFETCH(QList<int>, statuses);
    QFETCH(bool, either_order);
    QFETCH(int, cdrs);
    QFETCH(int, bills);
    QFETCH(bool, odbc);

    // A data source of its own for the scratch database, in an odbc.ini the runs are given.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The file object lives only inside this block. Leaving it closes the file and flushes its
    // buffer, so the text is on disk before the programs start and read it.
    if (odbc) {
        QFile ini(desktop_a_.filePath("odbc.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[quorvel_corrida]\nDriver=PostgreSQL Unicode\nServername="
                                 "127.0.0.1\nPort=%1\nDatabase=%2\n")
                      .arg(billing_server().port)
                      .arg(db_->name())
                      .toUtf8());
        // ODBCINI tells unixODBC which file holds the user's data sources. It is set only in the
        // environment of the two processes, so the machine's own configuration plays no part.
        environment.insert("ODBCINI", ini.fileName());
    }
    // Written again for each data row, since a row through ODBC leaves its data source name in
    // both profiles and the next row may need the direct address.
    use_database(odbc ? QStringLiteral("quorvel_corrida") : db_->banco());

    const QString mdb_a = desktop_a_.filePath("a.mdb");
    const QString mdb_b = one_bill ? mdb_a : desktop_b_.filePath("b.mdb");
    write_bill(mdb_a, january, records, refused_a);
    if (!one_bill)
        write_bill(mdb_b, february, records, refused_b);
    // The bill that is whole at the end, by its month: a's unless a was refused.
    const QDate whole = refused_a ? february : january;

    // Each round starts from the reference rows. Without that, the bill loaded in round 1 would
    // already be registered in round 2 and there would be no race left to observe.
    for (int round = 1; round <= rounds; ++round) {
        reset_billing_rows();
        QProcess a;
        QProcess b;
        a.setWorkingDirectory(desktop_a_.path());
        b.setWorkingDirectory(desktop_b_.path());
        a.setProcessEnvironment(environment);
        b.setProcessEnvironment(environment);
        SimultaneousStart start;
        // Both processes are handed over first and released together by go(), so neither gets a
        // head start from the time it takes to launch the other.
        start.add(a, desktop_a_.filePath(programa_a), arguments(programa_a, mdb_a));
        start.add(b, desktop_b_.filePath(programa_b), arguments(programa_b, mdb_b));
        start.go();
        // Waiting for a before b puts no order on the runs, as both were released already.
        const Ended end_a = ended(a);
        const Ended end_b = ended(b);
        const QString seen = QStringLiteral("round %1\na: %2 %3\nb: %4 %5")
                                 .arg(round)
                                 .arg(end_a.status)
                                 .arg(end_a.err.join(" | "))
                                 .arg(end_b.status)
                                 .arg(end_b.err.join(" | "));

        QList<int> got{end_a.status, end_b.status};
        // In these rows either run may win, so only the pair of statuses is fixed, not which
        // process has which.
        if (either_order)
            std::sort(got.begin(), got.end());
        QVERIFY2(got == statuses, qPrintable(seen));
        if (either_order) {
            // The sorted pair was just found to be 0 and 4, so exactly one run has status 4, and
            // if it is not a it must be b.
            const Ended& asked = end_a.status == 4 ? end_a : end_b;
            QVERIFY2(asked.err.join('\n').contains("Esta conta já foi cadastrada, deseja "
                                                   "prosseguir? Não (--nao)"),
                     qPrintable(seen));
        }
        // Once both runs have ended, loaded or undone, no record may still carry a value in this
        // column.
        QVERIFY2(db_->sql("select count(*) from cdrs where rml_ult_compartilhamento is not null")
                         .toInt() == 0,
                 qPrintable(seen));
        QVERIFY2(db_->sql("select count(*) from cdrs").toInt() == cdrs, qPrintable(seen));
        // Twelve records in total and twelve in the expected month leave no room for a mixture
        // such as 6 of January and 6 of February. The row expecting 24 is skipped, as there both
        // runs load the January file.
        if (cdrs == records)
            QVERIFY2(db_->sql(QStringLiteral("select count(*) from cdrs where "
                                             "extract(month from data_inicio) = %1")
                                  .arg(whole.month()))
                             .toInt() == records,
                     qPrintable(seen));
        QVERIFY2(db_->sql("select count(*) from contas_telefonicas").toInt() == bills,
                 qPrintable(seen));
        if (bills == 1)
            QVERIFY2(db_->sql(QStringLiteral("select count(*) from contas_telefonicas where "
                                             "extract(month from data_inicio) = %1")
                                  .arg(whole.month()))
                             .toInt() == 1,
                     qPrintable(seen));
        // The count must be one, not merely at most one: two would mean that each run made its own
        // call type, and zero that a refused run took away the type the loaded records need.
        QVERIFY2(db_->sql("select count(*) from tipos_ligacao_teste where descricao = 'Fatura "
                          "Operadora X'")
                         .toInt() == 1,
                 qPrintable(seen));
        QVERIFY2(db_->sql("select count(*) from tarifacao where nome_configuracao = 'Fatura "
                          "Operadora X'")
                         .toInt() == 1,
                 qPrintable(seen));
        QVERIFY2(journals(desktop_a_.path()).isEmpty() && journals(desktop_b_.path()).isEmpty(),
                 qPrintable(seen));
    }
}

void TestTwoRuns::call_type_held_twice_data()
{
    QTest::addColumn<QString>("programa");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("message");
    // The whole message is fixed, codes included: 7 and 8 are the ones the test inserts, and the
    // suggested delete names the higher of the two.
    const QString tipo = "Erro: O tipo de ligação \"Fatura Operadora X\" da operadora Operadora X "
                         "está cadastrado 2 vezes na tabela tipos_ligacao_teste (códigos 7, 8), "
                         "e cada registro da conta precisa de um só. Remova um deles no banco de "
                         "faturamento, por exemplo: delete from tipos_ligacao_teste where codigo "
                         "= 8; e importe de novo.";
    const QString tarifa = "Erro: A tarifa \"Fatura Operadora X\" da operadora Operadora X está "
                           "cadastrada 2 vezes na tabela tarifacao (códigos 7, 8), e cada "
                           "registro da conta precisa de um só. Remova um deles no banco de "
                           "faturamento, por exemplo: delete from tarifacao where codigo = 8; e "
                           "importe de novo.";
    for (const char* programa : {"quorvel5", "quorvel"}) {
        QTest::addRow("%s, call type twice", programa) << programa << "tipos_ligacao_teste" << tipo;
        QTest::addRow("%s, tariff twice", programa) << programa << "tarifacao" << tarifa;
    }
}

// A call type (or its tariff) left twice by hand or by an earlier race: the run stops at the
// call-type step, before any call record, saying which rows and how to remove one; its
// --verificar says the same beforehand.
void TestTwoRuns::call_type_held_twice()
{
    QFETCH(QString, programa);
    QFETCH(QString, table);
    QFETCH(QString, message);
    // The tests share the database and the profiles, and the last row of same_instant leaves the
    // ODBC source name in both. Rows and Database entry are therefore put back before anything
    // else.
    reset_billing_rows();
    use_database(db_->banco());
    // Code 7 is a complete pair, a tariff and the call type that uses it. Code 8 is then added to
    // just one of the tables, so each data row has a single duplicate to report.
    db_->sql("insert into tarifacao (codigo, nome_configuracao) values (7, 'Fatura Operadora X')");
    db_->sql("insert into tipos_ligacao_teste (codigo, descricao, codigo_tarif) values (7, "
             "'Fatura Operadora X', 7)");
    if (table == QLatin1String("tarifacao"))
        db_->sql("insert into tarifacao (codigo, nome_configuracao) values (8, 'Fatura "
                 "Operadora X')");
    else
        db_->sql("insert into tipos_ligacao_teste (codigo, descricao, codigo_tarif) values (8, "
                 "'Fatura Operadora X', 7)");
    const QString mdb = desktop_a_.filePath("a.mdb");
    write_bill(mdb, january, records);
    // The check goes first and the real run second, on the same rows. Both must give the same
    // status and message, which also shows that the check changed nothing the run depends on.
    for (const QStringList& extra : {QStringList{"--verificar"}, QStringList{}}) {
        QProcess process;
        process.setWorkingDirectory(desktop_a_.path());
        process.start(desktop_a_.filePath(programa), arguments(programa, mdb) + extra);
        const Ended end = ended(process);
        QCOMPARE(end.status, 1);
        QCOMPARE(end.err, QStringList{message});
    }
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    // Three rows are the reference one with code 1 and the inserted 7 and 8. Four would mean the
    // run made a type of its own, two that it removed one by itself.
    QCOMPARE(db_->sql("select count(*) from " + table).toInt(), 3); // nothing made or removed
    QCOMPARE(journals(desktop_a_.path()), QStringList());
}

QTEST_GUILESS_MAIN(TestTwoRuns)
#include "test_two_runs.moc"
