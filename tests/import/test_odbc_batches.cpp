// The record loop on an ODBC billing connection (psqlODBC against the test server): records
// in batches, each batch's inserts as one array, against the loop that sends one statement at
// a time over the same file.

#include "editions/edicao.h"
#include "import/importacao.h"
#include "profiles/ini_file.h"
#include "profiles/program_folder.h"
#include "run_support.h"
#include "support/billing_faults.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace quorvel;
using namespace quorvel::test;

Q_DECLARE_METATYPE(std::vector<Jet4Row>)

namespace {

constexpr int batch = 256; // the edition's records in flight
constexpr int records = 300;

// Extension 2200 (registered) for the first 200 records, then 2201 (not) across the edge.
std::vector<Jet4Row> unregistered_stretch_across_the_edge()
{
    std::vector<Jet4Row> rows;
    for (int i = 1; i <= records; ++i)
        rows.push_back(linha(i <= 200 ? "2200" : "2201", date(2006, 1, 5)));
    return rows;
}

// One registered extension, so the records keep the file's order; a few records left out
// for a missing called number ("Ignorar") or a bad duration, inside a batch and at its edge.
std::vector<Jet4Row> left_out_records()
{
    std::vector<Jet4Row> rows;
    for (int i = 1; i <= records; ++i) {
        const bool null_number = i == 3 || i == 255 || i == 256;
        const bool bad_duration = i == 4 || i == 257 || i == 300;
        rows.push_back(linha("2200", date(2006, 1, 5), bad_duration ? "abc" : "90", "1.5",
                             null_number ? Jet4Value() : text("4133")));
    }
    return rows;
}

// A cost that fails the record before anything of it is sent.
std::vector<Jet4Row> cost_refused_at(int record)
{
    std::vector<Jet4Row> rows = distinct_extensions(records);
    rows[size_t(record - 1)][5] = text("NaN");
    return rows;
}

} // namespace

class TestOdbcBatches : public QObject, public RunFolder
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void batched_run_equals_one_at_a_time_data();
    void batched_run_equals_one_at_a_time();
    void commits_every_n_records_data();
    void commits_every_n_records();
    void compact_edition_data();
    void compact_edition();

private:
    // A data source of its own for a scratch database.
    QString data_source(const ScratchDatabase& db);

    QString odbc_ini_;
    int sources_ = 0;
};

void TestOdbcBatches::init()
{
    RunFolder::init();
    odbc_ini_ = folder_->filePath("odbc.ini");
    qputenv("ODBCINI", odbc_ini_.toLocal8Bit());
}

void TestOdbcBatches::cleanup()
{
    RunFolder::cleanup();
}

QString TestOdbcBatches::data_source(const ScratchDatabase& db)
{
    const BillingServer server = billing_server();
    const QString name = QStringLiteral("quorvel_lotes_%1").arg(++sources_);
    QFile ini(odbc_ini_);
    if (!ini.open(QIODevice::Append))
        qFatal("cannot write %s", qPrintable(odbc_ini_));
    ini.write(QStringLiteral("[%1]\nDriver=PostgreSQL Unicode\nServername=%2\nPort=%3\n"
                             "Database=%4\n\n")
                  .arg(name, server.host)
                  .arg(server.port)
                  .arg(db.name())
                  .toUtf8());
    return name;
}

void TestOdbcBatches::batched_run_equals_one_at_a_time_data()
{
    QTest::addColumn<std::vector<Jet4Row>>("rows");
    QTest::addColumn<int>("refused"); // the record whose insert the database refuses; 0: none
    QTest::addColumn<int>("failed");  // the record the run fails at; 0: none
    QTest::addColumn<int>("loaded");
    QTest::addColumn<int>("unreadable_count"); // the record whose extension count overflows
    QTest::addColumn<int>("closed_after");     // passes over events before the window closes

    const std::vector<Jet4Row> distinct = distinct_extensions(records);
    QTest::newRow("refused at the first record") << distinct << 1 << 1 << 0 << 0 << -1;
    QTest::newRow("refused inside a batch") << distinct << 100 << 100 << 0 << 0 << -1;
    QTest::newRow("refused at a batch's last record") << distinct << batch << batch << 0 << 0 << -1;
    QTest::newRow("refused just past a batch")
        << distinct << batch + 1 << batch + 1 << 0 << 0 << -1;
    QTest::newRow("refused at the last record") << distinct << records << records << 0 << 0 << -1;
    QTest::newRow("cost refused before sending, inside a batch")
        << cost_refused_at(100) << 0 << 100 << 0 << 0 << -1;
    QTest::newRow("cost refused before sending, first of the second batch")
        << cost_refused_at(batch + 1) << 0 << batch + 1 << 0 << 0 << -1;
    QTest::newRow("extension count unreadable inside a batch")
        << distinct << 0 << 100 << 0 << 100 << -1;
    QTest::newRow("window closed inside a batch") << distinct << 0 << 0 << 0 << 0 << 100;
    QTest::newRow("unregistered stretch across a batch's edge")
        << unregistered_stretch_across_the_edge() << 0 << 0 << records << 0 << -1;
    QTest::newRow("records left out inside a batch and at its edge")
        << left_out_records() << 0 << 0 << 294 << 0 << -1;
}

// The same rows, run log, progress, messages and bill header; the statement log holds, after
// a failure, the inserts of the failing record's batch besides.
void TestOdbcBatches::batched_run_equals_one_at_a_time()
{
    QFETCH(std::vector<Jet4Row>, rows);
    QFETCH(int, refused);
    QFETCH(int, failed);
    QFETCH(int, loaded);
    QFETCH(int, unreadable_count);
    QFETCH(int, closed_after);
    write_jet4_mdb(mdb_, {chamadas(rows)});
    const QString refused_ramal = QString::number(10000 + refused);

    ScratchDatabase reference_db;
    ScratchDatabase db;
    for (const ScratchDatabase* each : {&reference_db, &db}) {
        if (refused)
            refuse_insert_of(*each, refused_ramal);
        if (unreadable_count) // more rows than a 16-bit count holds
            each->sql(QStringLiteral("insert into ramais (numero_a, GRP_CODIGO) select '%1', 10 "
                                     "from generate_series(1, 40000)")
                          .arg(10000 + unreadable_count));
    }
    edicao one_at_a_time = edicao_completa();
    one_at_a_time.registros_em_voo = 0;
    JanelaQueAceita reference_window;
    reference_window.fechar_apos_eventos = closed_after;
    executa_importacao(
        run_params_ignorando_nulos(data_source(reference_db), mdb_), one_at_a_time,
        reference_window.operacoes(), [] { return press; }, nullptr, short_waits);
    const Rastro reference = rastro(reference_window, reference_db, folder_->path());

    JanelaQueAceita janela;
    janela.fechar_apos_eventos = closed_after;
    executa_importacao(
        run_params_ignorando_nulos(data_source(db), mdb_), edicao_completa(), janela.operacoes(),
        [] { return press; }, nullptr, short_waits);
    const Rastro batched = rastro(janela, db, folder_->path());

    QCOMPARE(batched.mensagens, reference.mensagens);
    QCOMPARE(batched.status, reference.status);
    QCOMPARE(batched.log_txt, reference.log_txt);
    QCOMPARE(batched.cdrs, reference.cdrs);
    QCOMPARE(batched.contas, reference.contas);
    // The loop did read a whole batch before its first answer.
    QCOMPARE(reference.passes_before_first_progress, 2); // "Inicializando...", record 1
    const int first_batch =
        std::min({batch, failed ? failed : batch, closed_after > 0 ? closed_after - 2 : batch});
    QVERIFY2(batched.passes_before_first_progress >= 1 + first_batch,
             qPrintable(QString::number(batched.passes_before_first_progress)));
    if (failed) {
        QCOMPARE(batched.mensagens.size(), 1);
        QVERIFY2(
            batched.mensagens[0].contains(
                QStringLiteral("Não foi possível importar o registro %1 da origem").arg(failed)),
            qPrintable(batched.mensagens[0]));
        if (refused)
            QVERIFY2(batched.mensagens[0].contains("registro recusado"),
                     qPrintable(batched.mensagens[0]));
        QCOMPARE(batched.cdrs, QList<QStringList>());
        QCOMPARE(inserts_up_to(batched.log_sql, failed - (refused ? 0 : 1)), reference.log_sql);
    } else {
        QCOMPARE(batched.cdrs.size(), qsizetype(loaded));
        QCOMPARE(batched.log_sql, reference.log_sql);
    }
    if (closed_after > 0) // the records before the close were all sent, and undone
        QCOMPARE(batched.status.filter("Importado registro ").size(), closed_after - 2);
}

void TestOdbcBatches::commits_every_n_records_data()
{
    QTest::addColumn<int>("per_transaction");
    QTest::addColumn<int>("refused");
    QTest::newRow("100 a transaction, completed") << 100 << 0;
    QTest::newRow("1000 a transaction, completed") << 1000 << 0;
    QTest::newRow("100 a transaction, refused in the third") << 100 << 250;
}

// registros_por_transacao over ODBC: the same rows and log as one at a time; a failure
// leaves nothing once undone.
void TestOdbcBatches::commits_every_n_records()
{
    QFETCH(int, per_transaction);
    QFETCH(int, refused);
    write_jet4_mdb(mdb_, {chamadas(distinct_extensions(records))});
    ScratchDatabase reference_db;
    ScratchDatabase db;
    if (refused) {
        refuse_insert_of(reference_db, QString::number(10000 + refused));
        refuse_insert_of(db, QString::number(10000 + refused));
    }
    edicao one_at_a_time = edicao_completa();
    one_at_a_time.registros_em_voo = 0;
    JanelaQueAceita reference_window;
    executa_importacao(
        run_params_ignorando_nulos(data_source(reference_db), mdb_), one_at_a_time,
        reference_window.operacoes(), [] { return press; }, nullptr, short_waits);
    const Rastro reference = rastro(reference_window, reference_db, folder_->path());

    tempos_execucao tempos = short_waits;
    tempos.registros_por_transacao = per_transaction;
    JanelaQueAceita janela;
    executa_importacao(
        run_params_ignorando_nulos(data_source(db), mdb_), edicao_completa(), janela.operacoes(),
        [] { return press; }, nullptr, tempos);
    const Rastro grouped = rastro(janela, db, folder_->path());
    // The same but for what undoing removed: the transactions committed before the refused
    // record's.
    QCOMPARE(without_removed_count(grouped.mensagens), without_removed_count(reference.mensagens));
    QCOMPARE(removed_in(grouped.mensagens),
             refused ? (refused - 1) / per_transaction * per_transaction : 0);
    QCOMPARE(without_removed_count(grouped.status), without_removed_count(reference.status));
    QCOMPARE(without_removed_count(grouped.log_txt), without_removed_count(reference.log_txt));
    QCOMPARE(grouped.cdrs, reference.cdrs);
    QCOMPARE(grouped.cdrs.size(), qsizetype(refused ? 0 : records));
}

void TestOdbcBatches::compact_edition_data()
{
    QTest::addColumn<int>("refused");
    QTest::newRow("completed") << 0;
    QTest::newRow("refused inside the first batch") << 100;
}

// The compact edition has no bill header: its tag is reserved with its first call record,
// sent alone; the batches follow.
void TestOdbcBatches::compact_edition()
{
    QFETCH(int, refused);
    write_jet4_mdb(mdb_, {chamadas(distinct_extensions(records))});
    ScratchDatabase reference_db;
    ScratchDatabase db;
    if (refused) {
        refuse_insert_of(reference_db, QString::number(10000 + refused));
        refuse_insert_of(db, QString::number(10000 + refused));
    }
    const auto compact = [this](const QString& banco) {
        return compact_inputs(run_params_ignorando_nulos(banco, mdb_));
    };
    edicao one_at_a_time = edicao_compacta();
    one_at_a_time.registros_em_voo = 0;
    JanelaQueAceita reference_window;
    executa_importacao(
        compact(data_source(reference_db)), one_at_a_time, reference_window.operacoes(),
        [] { return press; }, nullptr, short_waits);
    const Rastro reference = rastro(reference_window, reference_db, folder_->path());

    JanelaQueAceita janela;
    executa_importacao(
        compact(data_source(db)), edicao_compacta(), janela.operacoes(), [] { return press; },
        nullptr, short_waits);
    const Rastro batched = rastro(janela, db, folder_->path());
    QCOMPARE(batched.mensagens, reference.mensagens);
    QCOMPARE(batched.status, reference.status);
    QCOMPARE(batched.log_txt, reference.log_txt);
    QCOMPARE(batched.cdrs, reference.cdrs);
    QCOMPARE(batched.cdrs.size(), qsizetype(refused ? 0 : records));
    // The first record alone, then a whole batch read before the second record's progress.
    QCOMPARE(batched.passes_before_first_progress, 2);
    const qsizetype first = janela.eventos.indexOf("status Importado registro 1 de 300");
    const qsizetype second = janela.eventos.indexOf("status Importado registro 2 de 300");
    if (!refused)
        QVERIFY2(first >= 0 && second > first &&
                     janela.eventos.mid(first, second - first).count("eventos") >= batch,
                 qPrintable(QString::number(second - first)));
}

QTEST_GUILESS_MAIN(TestOdbcBatches)
#include "test_odbc_batches.moc"
