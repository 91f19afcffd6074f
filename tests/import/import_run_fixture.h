// What the import run tests share: the real test PostgreSQL server, .mdb files made by the
// project's writer, the window played by a recorder, and the fixture that gives each test
// a program folder and a scratch billing database of its own.

#pragma once

#include "editions/edicao.h"
#include "import/diario_importacao.h"
#include "import/importacao.h"
#include "import/recuperacao.h"
#include "jet4_writer/bill_table.h"
#include "jet4_writer/jet4_writer.h"
#include "profiles/ini_file.h"
#include "profiles/program_folder.h"
#include "run_support.h"
#include "support/billing_faults.h"
#include "support/billing_server.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>

using namespace quorvel;
using test::compact_inputs;
using test::date;
using test::Janela;
using test::log_entries;
using test::one_record_at_a_time;
using test::press;
using test::rastro;
using test::Rastro;
using test::refuse_insert_of;
using test::run_params;
using test::ScratchDatabase;
using test::short_waits;
using test::statements_begin_with;
using test::tag;
using test::text;

namespace {

const QString tipo_nome = QStringLiteral("Fatura Operadora X");
const Jet4Value null{};
const QString header = "-----------IMPORTAÇÃO INICIADA AOS 07/03/2007 14:05:09, MARCA DE "
                       "EXECUÇÃO " +
                       tag + "-----------";

// One source record: called number, extension, start date, start time, duration, cost.
using Linha = Jet4Row;

inline Jet4Table chamadas(std::vector<Linha> rows, Jet4Type data_type = Jet4Type::DateTime)
{
    return bill_table(std::move(rows), {.data = data_type});
}

inline Linha linha(const char* ramal, Jet4Value data, const char* duracao = "90",
                   const char* custo = "1.5", Jet4Value numero_b = text("4133"))
{
    return {numero_b, text(ramal), data, text("14:05:09"), text(duracao), jet4_currency(custo)};
}

inline std::vector<Linha> twelve_records()
{
    std::vector<Linha> rows;
    for (int i = 0; i < 12; ++i)
        rows.push_back(linha(QByteArray::number(2300 + i).constData(), date(2006, 1, 5 + i)));
    return rows;
}

// The tenth insert into cdrs is refused by the database.
inline void refuse_tenth_insert(const ScratchDatabase& db)
{
    db.sql("create function recusa_decimo() returns trigger language plpgsql as $$ begin if "
           "(select count(*) from cdrs) >= 9 then raise exception 'décimo registro recusado'; "
           "end if; return new; end $$");
    db.sql("create trigger recusa_decimo before insert on cdrs for each row execute function "
           "recusa_decimo()");
}

// Files this process writes can grow to `bytes` and no further, as on a full disk, until
// the limit goes out of scope.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit fails instead
        const rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

// A source table whose start dates and costs are texts, as the carriers' files often hold them.
inline Jet4Table chamadas_texto(std::vector<Linha> rows)
{
    Jet4Table table = chamadas(std::move(rows), Jet4Type::Text);
    table.columns[5].type = Jet4Type::Text;
    return table;
}

inline Linha linha_texto(const char* ramal, Jet4Value data, const char* custo = "1.5",
                         const char* duracao = "90")
{
    return {text("4133"), text(ramal), data, text("14:05:09"), text(duracao), text(custo)};
}

// Records past the window's edge (256 records in flight), each with an extension of its own
// that ramais does not hold, in the order the source query sorts them.
constexpr int records_past_the_window = 300;

inline std::vector<Linha> distinct_extensions()
{
    std::vector<Linha> rows;
    for (int i = 1; i <= records_past_the_window; ++i)
        rows.push_back(linha(QByteArray::number(10000 + i).constData(), date(2006, 1, 1 + i % 28)));
    return rows;
}

// Extension 2200 (registered) for the first 200 records, then 2201 (not) across the edge.
inline std::vector<Linha> unregistered_stretch_across_the_edge()
{
    std::vector<Linha> rows;
    for (int i = 1; i <= records_past_the_window; ++i)
        rows.push_back(linha(i <= 200 ? "2200" : "2201", date(2006, 1, 5)));
    return rows;
}

// One registered extension, so the records keep the file's order; a few records inside the
// window are left out, for a missing called number ("Ignorar") or a bad duration.
inline std::vector<Linha> left_out_inside_the_window()
{
    std::vector<Linha> rows;
    for (int i = 1; i <= records_past_the_window; ++i) {
        const bool null_number = i == 3 || i == 255 || i == 256;
        const bool bad_duration = i == 4 || i == 257 || i == 300;
        rows.push_back(linha("2200", date(2006, 1, 5), bad_duration ? "abc" : "90", "1.5",
                             null_number ? null : text("4133")));
    }
    return rows;
}

} // namespace

// The compact edition: no bill header, checks 1 to 10, its own order of steps, no substitute
// for a null extension or start time, and the cost sent as an exact decimal.

namespace {

// A source table whose cost column holds text, as carriers' files often do.
inline Jet4Table chamadas_custo_texto(std::vector<Linha> rows)
{
    Jet4Table table = chamadas(std::move(rows));
    table.columns[5].type = Jet4Type::Text;
    return table;
}

inline Linha com_custo(const char* ramal, Jet4Value custo, Jet4Value numero_b = text("4133"))
{
    return {numero_b, text(ramal), date(2006, 1, 5), text("14:05:09"), text("90"), custo};
}

// The child of the tests that kill a run: a run of the full edition that, as record k is
// shown, says so on its output and then waits to be killed or, when `goes_on`, goes on.
inline int run_until_killed(const QString& folder, const QString& banco, const QString& mdb, int k,
                            bool goes_on)
{
    set_program_folder(folder);
    Janela janela;
    janela.ao_status = [k, goes_on](const QString& texto) {
        if (texto != QString("Importado registro %1 de 12").arg(k))
            return;
        std::fputs("at record\n", stdout);
        std::fflush(stdout);
        while (!goes_on)
            QThread::sleep(1);
    };
    executa_importacao(run_params(banco, mdb), one_record_at_a_time(), janela.operacoes(),
                       [] { return press; });
    return 1; // not killed
}

} // namespace

// A program folder with quorvel.ini, a scratch billing database and the path of the source
// file, fresh for each test function.
class ImportRunFixture : public test::RunFolder
{
protected:
    void init();
    void cleanup();
    void write_source(const std::vector<Jet4Table>& tables);
    parametros_importacao params() const;
    void run(const parametros_importacao& p, Janela& janela, const edicao& e = edicao_completa());
    void run(Janela& janela) { run(params(), janela); }
    void run_compact(const parametros_importacao& p, Janela& janela);
    parametros_importacao compact_params() const;
    QStringList run_log() const { return log_entries(folder_->path(), "log.txt"); }
    QStringList statement_log() const { return log_entries(folder_->path(), "log.sql"); }
    // A fault made real as record k of twelve is shown, and what the run leaves after it: the
    // columns of its data table, and the case of its current row.
    void faults_made_real_columns();
    void fault_made_real();

    std::unique_ptr<ScratchDatabase> db_;
};

inline void ImportRunFixture::init()
{
    RunFolder::init();
    db_ = std::make_unique<ScratchDatabase>();
}

inline void ImportRunFixture::cleanup()
{
    db_.reset();
    RunFolder::cleanup();
}

inline void ImportRunFixture::write_source(const std::vector<Jet4Table>& tables)
{
    write_jet4_mdb(mdb_, tables);
}

inline parametros_importacao ImportRunFixture::params() const
{
    return run_params(db_->banco(), mdb_);
}

inline void ImportRunFixture::run(const parametros_importacao& p, Janela& janela, const edicao& e)
{
    executa_importacao(
        p, e, janela.operacoes(), [] { return press; }, nullptr, short_waits);
}

inline parametros_importacao ImportRunFixture::compact_params() const
{
    return compact_inputs(params());
}

inline void ImportRunFixture::run_compact(const parametros_importacao& p, Janela& janela)
{
    executa_importacao(
        p, edicao_compacta(), janela.operacoes(), [] { return press; }, nullptr, short_waits);
}

inline void ImportRunFixture::faults_made_real_columns()
{
    // Each fault is made real as record k of twelve (all extensions unregistered) is shown.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("rows_left");    // call records left
    QTest::addColumn<int>("tagged_left");  // of them, with the run's tag
    QTest::addColumn<int>("headers_left"); // bill headers left
    QTest::addColumn<QString>("message");  // part of the one box shown
    QTest::addColumn<QString>("last_log"); // start of the run log's last line
}

inline void ImportRunFixture::fault_made_real()
{
    QFETCH(QString, fault);
    QFETCH(int, k);
    QFETCH(int, rows_left);
    QFETCH(int, tagged_left);
    QFETCH(int, headers_left);
    QFETCH(QString, message);
    QFETCH(QString, last_log);

    std::unique_ptr<test::SmallDisk> disk;
    if (fault == "disk") {
        disk = std::make_unique<test::SmallDisk>();
        if (!disk->available())
            QSKIP(qPrintable(disk->why_not()));
        set_program_folder(disk->path());
        grava_ini("Conta_Fatura", "Fatura", "quorvel.ini"); // the statement log stays off
    }
    const QString program = disk ? disk->path() : folder_->path();
    write_source({chamadas(twelve_records())});
    std::unique_ptr<test::HeldLock> lock;
    Janela janela;
    janela.ao_status = [&](const QString& texto) {
        if (texto == QString("Importado registro %1 de 12").arg(k)) {
            if (fault == "killed" || fault == "unreachable") {
                if (fault == "unreachable")
                    test::refuse_connections(db_->name(), true);
                test::terminate_backends(db_->name());
            }
            if (fault == "killed by completion") {
                db_->sql("create function encerra() returns trigger language plpgsql as $$ begin "
                         "perform pg_terminate_backend(pg_backend_pid()); perform pg_sleep(5); "
                         "return null; end $$");
                db_->sql("create trigger encerra before update on cdrs for each statement "
                         "execute function encerra()");
            }
            if (fault == "lock")
                lock = std::make_unique<test::HeldLock>(db_->name(), "cdrs", "share");
            if (fault == "disk")
                disk->fill(QDir(program).filePath("log.txt"));
        }
        if (texto.startsWith("Erro, as alterações"))
            lock.reset();
    };
    run(params(), janela, one_record_at_a_time());
    if (fault == "unreachable")
        test::refuse_connections(db_->name(), false);

    QCOMPARE(janela.mensagens().size(), 1);
    const QString shown = janela.mensagens()[0];
    QVERIFY2(shown.startsWith("mensagem erro [Erro] ") && shown.contains(message),
             qPrintable(shown));
    // The run's error comes first and is never empty.
    QVERIFY2(shown.size() > QString("mensagem erro [Erro] ").size() + 10, qPrintable(shown));
    QVERIFY(!shown.startsWith("mensagem erro [Erro] \n"));
    if (fault != "disk" || k != 12)
        QCOMPARE(janela.eventos.last(), "habilita");
    QVERIFY(!janela.eventos.contains(QString("status Importado registro %1 de 12").arg(k + 1)));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), rows_left);
    QCOMPARE(db_->sql("select count(*) from cdrs where rml_ult_compartilhamento = '" + tag + "'")
                 .toInt(),
             tagged_left);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), headers_left);
    const QStringList lines = log_entries(program, "log.txt");
    // (a filler of blanks may stand in front of a line written once the disk had room again)
    QVERIFY2(lines.last().trimmed().startsWith(last_log), qPrintable(lines.last()));
    // The journal stays exactly while rows of the run remain.
    QCOMPARE(QFile::exists(QDir(program).filePath(arquivo_diario(tag))), tagged_left > 0);
    if (fault == "disk" && k == 12)
        QCOMPARE(janela.eventos.mid(janela.eventos.size() - 3),
                 QStringList({"status Importação concluída: 12 registros importados, 0 não "
                              "importados, 12 ramais não cadastrados.",
                              "habilita", janela.mensagens()[0]}));
    if (fault == "unreachable") {
        // What remains is named, with the way to remove it.
        QVERIFY2(shown.contains("marca de execução " + tag +
                                " na tabela cdrs (coluna RML_ULT_COMPARTILHAMENTO) e na tabela "
                                "contas_telefonicas (coluna CONTA_ROUTE)"),
                 qPrintable(shown));
        QVERIFY(shown.contains("delete from cdrs where RML_ULT_COMPARTILHAMENTO='" + tag + "'"));
        QVERIFY2(!shown.contains(": \n") && !shown.contains("importação: \n"), qPrintable(shown));
    }
    if (disk)
        set_program_folder(folder_->path());
}
