// The import run of the full edition end to end: the real test PostgreSQL server, .mdb files
// made by the project's writer, the window played by a recorder.

#include "editions/edicao.h"
#include "import/diario_importacao.h"
#include "import/importacao.h"
#include "import/recuperacao.h"
#include "jet4_writer/jet4_writer.h"
#include "profiles/ini_file.h"
#include "profiles/program_folder.h"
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
using test::ScratchDatabase;

namespace {

// Drives whole import runs against a scratch PostgreSQL database and a generated .mdb file, then
// checks the window events, the stored rows, the two logs and the journal left in the program
// folder. Each test slot writes a source table, fills in the run's inputs, hands the run a
// recording window and reads the outcome back with SQL. The clock is fixed at the instant below,
// so tags and log headers can be compared as literal text. Faults are injected through triggers,
// killed backends, held locks, full disks and window hooks that fire at a chosen record. Some
// slots start this same program again as a child process in order to kill it.
const QDateTime press(QDate(2007, 3, 7), QTime(14, 5, 9));
// The fixed press instant written as day, month, year, hour, minute, second without separators:
// 07/03/2007 14:05:09 becomes 07032007140509. A run marks its rows with it, in CONTA_ROUTE of the
// bill header and in RML_ULT_COMPARTILHAMENTO of the call records, so changing the instant means
// changing this text and the dates spelled out in expected messages too.
const QString tag = QStringLiteral("07032007140509");
// The call type's name as the run forms it: the Conta_Fatura setting that init() writes
// ("Fatura"), a blank, and the operator's description from run_params() ("Operadora X"). A change
// to either one has to be repeated here, because the tests look up tariffs and call types by this
// text.
const QString tipo_nome = QStringLiteral("Fatura Operadora X");
// A default-constructed cell value stands for a database null in the source table. It differs from
// text(""), which stores an empty string; several tests use both, since a run may treat the two
// alike or apart.
const Jet4Value null{};
// First line a run writes to both log.txt and log.sql. Tests that count log lines count this one
// as well, and those interested in what follows take mid(1) to step over it.
const QString header = "-----------IMPORTAÇÃO INICIADA AOS 07/03/2007 14:05:09, MARCA DE "
                       "EXECUÇÃO " +
                       tag + "-----------";

// Short waits, so that a lock or an unreachable server costs the suite little.
const tempos_execucao short_waits{std::chrono::milliseconds(1000), std::chrono::milliseconds(300),
                                  std::chrono::milliseconds(50)};

// The cells hold QString, and the literals in these tests are UTF-8 bytes, so the conversion is
// spelled out. The input ends at its first zero byte, which means a cell with an embedded zero
// character cannot be made this way.
Jet4Value text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Without a time the value is midnight of that day, which suits tables where the time of day sits
// in the separate Hora column. A test that reads date and time from one column has to pass the
// time, or its calls start at 00:00:00.
Jet4Value date(int year, int month, int day, QTime time = QTime(0, 0))
{
    return jet4_date_time(QDate(year, month, day), time);
}

// One source record: called number, extension, start date, start time, duration, cost.
using Linha = Jet4Row;

// Builds the source table that run_params() points at, so the table and column names here and
// there must agree. Rows are taken by value and moved in. Passing Jet4Type::Text for data_type
// turns the start dates into texts, which makes the run parse them itself instead of receiving
// ready dates.
Jet4Table chamadas(std::vector<Linha> rows, Jet4Type data_type = Jet4Type::DateTime)
{
    Jet4Table table;
    table.name = QStringLiteral("Chamadas");
    // The order is a contract with Linha: cell n of a row belongs to column n. Other helpers also
    // reach in by position, for example columns[5] to make the cost a text column, or rows[0][2]
    // to blank the start date, so inserting a column in the middle would shift all of those.
    table.columns = {
        {QStringLiteral("NumeroB"), Jet4Type::Text}, {QStringLiteral("Ramal"), Jet4Type::Text},
        {QStringLiteral("Data"), data_type},         {QStringLiteral("Hora"), Jet4Type::Text},
        {QStringLiteral("Duracao"), Jet4Type::Text}, {QStringLiteral("Custo"), Jet4Type::Currency}};
    table.rows = std::move(rows);
    return table;
}

// Defaults give a call that loads without complaint: 90 seconds from 14:05:09, hence an end at
// 14:06:39, cost 1.5, called number 4133. The start time is fixed; a test that needs another one
// writes the row out in full.
Linha linha(const char* ramal, Jet4Value data, const char* duracao = "90",
            const char* custo = "1.5", Jet4Value numero_b = text("4133"))
{
    return {numero_b, text(ramal), data, text("14:05:09"), text(duracao), jet4_currency(custo)};
}

// The window: records what the run asks of it, and answers Yes/No from a queue.
struct Janela
{
    // One text per call the run makes on the window, in call order: "status ...", "mensagem kind
    // [title] text", "eventos", "habilita", "desabilita" or "listas". Many tests compare the whole
    // list, so the relative order of progress, boxes and button changes is checked, not merely
    // their presence.
    QStringList eventos;
    // Consumed from the front, one answer per Yes/No box. Leaving it empty is itself a check: a
    // question the test did not foresee throws instead of being answered by some default.
    std::deque<bool> respostas;
    // Minus one means the window stays open. Otherwise the close is reported from the pass with
    // this number onward; with 4, the passes 1 to 3 still see an open window.
    int fechar_apos_eventos = -1; // the window is closed after this many passes over events
    int passes = 0;
    std::function<void(int passe)> a_cada_passe;   // what happens meanwhile, by pass over events
    std::function<void()> ao_perguntar;            // what happens while a question is open
    std::function<void(const QString&)> ao_status; // runs as the status line is set

    // The lambdas capture this object by address. The Janela therefore has to outlive the run that
    // uses the returned operations, and must not be moved or copied in between, or the events
    // would go to the wrong place.
    operacoes_janela operacoes()
    {
        operacoes_janela o;
        o.mostra_mensagem = [this](const QString& texto, tipo_mensagem tipo,
                                   const QString& titulo) {
            // Indexed by the numeric value of tipo_mensagem, so the three names must stay in the
            // order of that enumeration's values. Inserting a kind there without extending this
            // array would label boxes wrongly or read past its end.
            const char* kinds[] = {"ok", "sim_nao", "erro"};
            // The three parts go in through a single arg() call, which replaces the markers in one
            // pass. A percent sign followed by a digit inside a title or message is then left as
            // it is, where chained calls could substitute into it.
            eventos << QStringLiteral("mensagem %1 [%2] %3")
                           .arg(QLatin1String(kinds[int(tipo)]), titulo, texto);
            // A plain or error box has nothing to decide: it returns true at once and takes no
            // answer from the queue, so the queue needs entries for Yes/No questions alone.
            if (tipo != tipo_mensagem::sim_nao)
                return true;
            // Runs before the answer is taken, which places its effect between the asking and the
            // reply. The source-file test uses this to rewrite the file while the operator would
            // still be reading the question.
            if (ao_perguntar)
                ao_perguntar();
            // The question has already been recorded in eventos by this point, so a failing test
            // still shows which text was asked.
            if (respostas.empty())
                throw std::logic_error("unexpected question");
            const bool resposta = respostas.front();
            respostas.pop_front();
            return resposta;
        };
        // The text is recorded before the hook runs. A hook that throws, as in
        // window_failing_after_the_completion(), thus leaves the status in eventos, and a hook
        // that blocks can be seen to have been reached.
        o.define_status = [this](const QString& texto) {
            eventos << "status " + texto;
            if (ao_status)
                ao_status(texto);
        };
        o.habilita_importar = [this](bool sim) { eventos << (sim ? "habilita" : "desabilita"); };
        // The counter goes up first, so hooks see the first pass as 1. In a full-edition run, pass
        // 1 belongs to "Inicializando..." and pass n + 1 to record n, which is how tests pick the
        // record at which something happens.
        o.processa_eventos = [this] {
            ++passes;
            eventos << QStringLiteral("eventos");
            if (a_cada_passe)
                a_cada_passe(passes);
        };
        o.atualiza_listas = [this] { eventos << QStringLiteral("listas"); };
        // Worked out anew on each call from the number of passes. Since that number only grows,
        // the answer stays true once it has become true, just as a closed window does not open
        // again.
        o.fechamento_pedido = [this] {
            return fechar_apos_eventos >= 0 && passes >= fechar_apos_eventos;
        };
        return o;
    }

    // The pattern is anchored at the start, so a status line that happens to contain the word does
    // not count as a box. The order of the boxes is kept.
    QStringList mensagens() const { return eventos.filter(QRegularExpression("^mensagem ")); }
};

// Reads a log as a list of entries, split at CR LF pairs. A lone CR or LF stays inside its entry,
// which matters because logged statements contain bare CRs. A file that does not exist and one
// that is empty both give an empty list, so tests that care about the difference ask
// QFile::exists.
QStringList log_entries(const QString& folder, const QString& name)
{
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The logs are read as Latin-1. The run ends an unregistered-extension line with an extra CR
    // before the normal line end, so after the split that CR remains as the entry's last
    // character; the expected texts spell it out as "\r".
    QStringList entries = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
    entries.removeLast(); // after the last line end
    return entries;
}

} // namespace

// Qt Test calls init() before and cleanup() after each slot, and once per data row for slots that
// have a _data partner. Each case thus starts with its own folder, settings and database, and no
// slot may count on what another left behind.
class TestImportacao : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void completed_run_and_a_second_one();
    void checks_in_order_data();
    void checks_in_order();
    void abandon_on_no();
    void failure_at_the_tenth_record();
    void undoing_that_fails_data();
    void undoing_that_fails();
    void undoing_that_fails_after_the_window_closed();
    void undoing_that_fails_before_any_record();
    void undoing_with_a_statement_log_that_cannot_grow();
    void window_failing_after_the_completion();
    void journal_that_stays_after_the_completion();
    void window_closed_during_the_run();
    void faults_made_real_data();
    void faults_made_real();
    void two_runs_in_one_second_data();
    void two_runs_in_one_second();
    void run_killed_then_the_next_start();
    void run_killed_during_its_completion();
    void the_offer_of_an_interrupted_run_data();
    void the_offer_of_an_interrupted_run();
    void an_offer_without_its_password_leaves_the_run();
    void message_boxes_stay_short();
    void no_period_data();
    void no_period();
    void period_compares_dates_as_dates();
    void one_column_for_date_and_time();
    void unregistered_extensions();
    void left_out_records();
    void durations_in_three_units_data();
    void durations_in_three_units();
    void cost_the_database_refuses();
    void wrong_password();
    void missing_table_or_column_data();
    void missing_table_or_column();
    void codes_start_at_one_and_a_lone_tariff_is_reused_data();
    void codes_start_at_one_and_a_lone_tariff_is_reused();
    void looked_up_columns_are_indexed();
    void run_from_a_file_written_by_access();
    void source_file_rewritten_during_the_run_data();
    void source_file_rewritten_during_the_run();
    void values_both_databases_refuse_data();
    void values_both_databases_refuse();
    void source_values_in_the_run_log_and_the_database();
    void connection_lost_at_a_record();
    void messages_for_the_operator_data();
    void messages_for_the_operator();
    void pipelined_run_equals_one_at_a_time_data();
    void pipelined_run_equals_one_at_a_time();
    void backend_killed_inside_the_pipeline();

    void compact_run();
    void compact_checks_stop_at_the_operator();
    void compact_nulls_without_substitute_data();
    void compact_nulls_without_substitute();
    void compact_cost_data();
    void compact_cost();
    void compact_order_of_steps();
    void compact_empty_table_whose_undoing_fails();

private:
    // Replaces the source file at mdb_, so a test can call it again to give its next run different
    // contents. The path stays the same, and with it the file name stored in the bill header.
    void write_source(const std::vector<Jet4Table>& tables);
    parametros_importacao params() const;
    // The edition defaults to the full one as it is configured, which sends records ahead of their
    // answers. Tests that need an exact record count at the moment of a fault pass
    // one_record_at_a_time() instead.
    void run(const parametros_importacao& p, Janela& janela, const edicao& e = edicao_completa());
    void run(Janela& janela) { run(params(), janela); }
    void run_compact(const parametros_importacao& p, Janela& janela);
    parametros_importacao compact_params() const;
    // Both readers look in folder_. A test that moves the program folder elsewhere, as the
    // disk-full cases do, has to call log_entries() with that other folder.
    QStringList run_log() const { return log_entries(folder_->path(), "log.txt"); }
    QStringList statement_log() const { return log_entries(folder_->path(), "log.sql"); }

    // Holds the settings file, both logs, the journal and, by default, the source file of one
    // case. Being temporary, the folder and its contents vanish when cleanup() resets the pointer.
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<ScratchDatabase> db_;
    QString mdb_;
};

// The order matters: the program folder is set before the settings are written, since the settings
// file is given by bare name and lands in the folder that is current then.
void TestImportacao::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    // Qt Test skips the slot when init() fails, so a machine that cannot create the folder reports
    // that, and not a string of misleading failures later on.
    QVERIFY(folder_->isValid());
    set_program_folder(folder_->path());
    // Switches on the statement log, log.sql, which many tests read. Writing "0" here instead
    // leaves that file uncreated, as unregistered_extensions() checks.
    grava_ini("debugar", "1", "quorvel.ini");
    grava_ini("Conta_Fatura", "Fatura", "quorvel.ini");
    db_ = std::make_unique<ScratchDatabase>();
    mdb_ = folder_->filePath("chamadas.mdb");
}

// Goes backwards through init(): the database first, then the program folder setting, and the
// directory last, so that the process-wide setting does not point at a deleted directory for a
// moment.
void TestImportacao::cleanup()
{
    db_.reset();
    set_program_folder({});
    folder_.reset();
}

void TestImportacao::write_source(const std::vector<Jet4Table>& tables)
{
    write_jet4_mdb(mdb_, tables);
}

namespace {

// The inputs of a run of the full edition over the table Chamadas.
parametros_importacao run_params(const QString& banco, const QString& mdb)
{
    // A free function and not a member, because the child process of the kill tests needs the same
    // inputs but has no fixture; it receives the database and file on its command line.
    const auto server = test::billing_server();
    parametros_importacao p;
    p.usuario = server.user;
    p.senha = server.password;
    p.banco = banco;
    p.caminho_mdb = mdb;
    p.tabela = "Chamadas";
    p.coluna_numero_b = "NumeroB";
    p.coluna_ramal = "Ramal";
    p.coluna_data_inicio = "Data";
    p.coluna_hora_inicio = "Hora";
    p.coluna_duracao = "Duracao";
    p.coluna_custo = "Custo";
    // Selects the unit of the duration column: 0 seconds, 1 minutes, 2 hh:mi:ss, with -1 meaning
    // that nothing was chosen. The cases of durations_in_three_units_data() show one value of
    // each.
    p.formato_duracao = 0;
    // With 1 the cost goes to the database with a point, as "1.5"; with 0 it goes with a comma, as
    // "1,5", which PostgreSQL does not read as a number. Minus one means no choice was made.
    p.separador_decimal = 1;
    // Choices from the window's lists are a position and a text. Assigning {} brings back the
    // state of nothing chosen, which is what checks_in_order() does to provoke the matching
    // message.
    p.descricao_operadora = {0, "Operadora X"};
    p.tipo_conta = {0, "Fixo"};
    p.cliente = {1, "Prefeitura de São João"};
    p.vencimento = "10/02/2006";
    p.descricao_conta = "Conta de janeiro";
    // Takes the place of a missing start date. In compact_run() a call with a null date and the
    // time 9:05:00 is stored as 05/02/2006 09:05:00: the day comes from here, the time still from
    // the record.
    p.data_inicio_nula = "05/02/2006";
    return p;
}

} // namespace

// Valid between init() and cleanup() only, as it reads the scratch database's address and the
// source path. Tests take a copy and change the field they are about.
parametros_importacao TestImportacao::params() const
{
    return run_params(db_->banco(), mdb_);
}

// Adds the fixed clock and the short waits to each run. Because the clock returns the same instant
// each time, two runs against one database compete for one tag. The outcome value is dropped here;
// tests that check it call executa_importacao() themselves.
void TestImportacao::run(const parametros_importacao& p, Janela& janela, const edicao& e)
{
    executa_importacao(
        p, e, janela.operacoes(), [] { return press; }, nullptr, short_waits);
}

// The reference case: one run over a mix of registered, unregistered and null values with every
// visible effect checked, then a second run on the same database and file to show what repeats,
// what is reused and what the operator is asked.
void TestImportacao::completed_run_and_a_second_one()
{
    // Read back sorted by the stored extension; "30 00" loses its blank on the way.
    write_source({chamadas({
        linha("30 00", date(2006, 1, 10), "0", "7", null),
        {text("4134"), text("2201"), date(2006, 1, 6), text("9:05:00"), text("60"),
         jet4_currency("2.25")},
        linha("2200", date(2006, 1, 5)),
        {text("4135"), text("2201"), date(2006, 1, 28), null, null, jet4_currency("0.1")},
    })});
    Janela janela;
    run(janela);

    // All four records are sent before the first answer is read; each record's progress
    // shows once its answers are in.
    QCOMPARE(janela.eventos,
             QStringList({"status Inicializando...", "eventos", "desabilita", "eventos", "eventos",
                          "eventos", "eventos", "status Importado registro 1 de 4",
                          "status Importado registro 2 de 4", "status Importado registro 3 de 4",
                          "status Importado registro 4 de 4",
                          "status Importação concluída: 4 registros importados, 0 não "
                          "importados, 1 ramal não cadastrado.",
                          "habilita"}));
    // Traced: 90 seconds from 14:05:09 end at 14:06:39, and 60 from 09:05:00 end at 09:06:00. The
    // record with null time and duration becomes midnight with no length, and a null called number
    // is stored as NULO. The unregistered 2201 has no group or user. The last column is null in
    // all rows because completion clears the tag.
    QCOMPARE(db_->rows("select numero_b, rml_numero_a, to_char(data_inicio, 'DD/MM/YYYY "
                       "HH24:MI:SS'), to_char(data_fim, 'DD/MM/YYYY HH24:MI:SS'), "
                       "valor_cdr::text, tipo_cdr, tarifavel, oper_codigo, trunk, route, "
                       "password, is_ok, rml_fisico, rml_logico, grp_codigo, codigo_usuario, "
                       "codigo_operadora, rml_ult_compartilhamento from cdrs order by codigo"),
             QList<QStringList>({
                 {"4133", "2200", "05/01/2006 14:05:09", "05/01/2006 14:06:39", "1.5000", "<null>",
                  "S", "31", "<null>", "<null>", "<null>", "<null>", "2200", "2200", "10", "1",
                  "31", "<null>"},
                 {"4134", "2201", "06/01/2006 09:05:00", "06/01/2006 09:06:00", "2.2500", "<null>",
                  "S", "31", "<null>", "<null>", "<null>", "<null>", "2201", "2201", "<null>",
                  "<null>", "31", "<null>"},
                 {"4135", "2201", "28/01/2006 00:00:00", "28/01/2006 00:00:00", "0.1000", "<null>",
                  "S", "31", "<null>", "<null>", "<null>", "<null>", "2201", "2201", "<null>",
                  "<null>", "31", "<null>"},
                 {"NULO", "3000", "10/01/2006 14:05:09", "10/01/2006 14:05:09", "7.0000", "<null>",
                  "S", "31", "<null>", "<null>", "<null>", "<null>", "3000", "3000", "20", "2",
                  "31", "<null>"},
             }));
    // Looked up by name within the query, so that this check stays independent of the code the run
    // happened to give out. The codes themselves are checked separately just below.
    const QString tarifa =
        "(select codigo from tarifacao where nome_configuracao = '" + tipo_nome + "')";
    const QString tipo =
        "(select codigo from tipos_ligacao_teste where descricao = '" + tipo_nome + "')";
    QCOMPARE(db_->sql("select count(*) from cdrs where tarif_codigo = " + tarifa +
                      " and codigo_tipo_ligacao = " + tipo)
                 .toInt(),
             4);
    // Code 2 follows from the scratch database already holding one tariff: a new code is one above
    // the largest in use. With an empty table the first code is 1, as
    // codes_start_at_one_and_a_lone_tariff_is_reused() shows.
    QCOMPARE(db_->rows("select codigo, horario_inicial, horario_final, dia_semana, "
                       "valor_tarifa::text, tp_tarif_codigo, oper_codigo_operadora, "
                       "tipo_chamada from tarifacao where nome_configuracao = '" +
                       tipo_nome + "'"),
             QList<QStringList>({{"2", "0000", "2359", "T", "0.0000", "P", "31", "M"}}));
    QCOMPARE(db_->rows("select codigo, ttm, valor_ttm, step, valor_step, codigo_tarif from "
                       "tipos_ligacao_teste where descricao = '" +
                       tipo_nome + "'"),
             QList<QStringList>({{"2", "<null>", "<null>", "<null>", "<null>", "2"}}));
    // The period is the earliest and latest Data value, 05/01 and 28/01, not the dates of the
    // first and last record in extension order, which would end on 10/01. The tag stays in
    // conta_route after completion, unlike in cdrs, and that is what lets a later run notice that
    // the tag is taken.
    QCOMPARE(db_->rows("select codigo, descricao, operadora, data_conta, "
                       "to_char(data_ini_med, 'DD/MM/YYYY'), to_char(data_fim_med, "
                       "'DD/MM/YYYY'), usuario_tarif, data_proc is not null, "
                       "to_char(data_venc, 'DD/MM/YYYY'), codigo_cliente, codigo_tipo, arquivo, "
                       "grp_codigo, numero_a, conta_route, lig_saintes, to_char(data_inicio, "
                       "'DD/MM/YYYY HH24:MI:SS'), to_char(data_fim, 'DD/MM/YYYY HH24:MI:SS') "
                       "from contas_telefonicas"),
             QList<QStringList>({{"1", "Conta de janeiro", "1", "<null>", "05/01/2006",
                                  "28/01/2006", test::billing_server().user, "true", "10/02/2006",
                                  "2", "1", "chamadas.mdb", "<null>", "<null>", tag, "<null>",
                                  "05/01/2006 00:00:00", "28/01/2006 00:00:00"}}));

    // Two records have extension 2201 but the log holds a single line for it, since consecutive
    // records with one extension are reported once.
    QCOMPARE(run_log(),
             QStringList({header, "Ramal 2201 não está cadastrado.\r",
                          "Importação concluída: 4 registros importados, 0 não importados, 1 "
                          "ramal não cadastrado."}));
    // The list of beginnings is the order of work of the full edition: period, question of an
    // existing bill, bill header, tariff, call type, count, record query, one insert per record,
    // and last the update that removes the tag. The header comes before any record so that all of
    // the run's rows can be found by tag from then on.
    const QStringList statements = statement_log();
    const QStringList beginnings{
        header,
        "select min([Data]) from [Chamadas]",
        "select max([Data]) from [Chamadas]",
        "select count(*) from contas_telefonicas where",
        "insert into contas_telefonicas (",
        "insert into tarifacao (",
        "insert into tipos_ligacao_teste (",
        "select count(*) from [Chamadas]",
        "select\riif([NumeroB] = ''",
        "insert into cdrs (",
        "insert into cdrs (",
        "insert into cdrs (",
        "insert into cdrs (",
        "update cdrs set RML_ULT_COMPARTILHAMENTO=null where RML_ULT_COMPARTILHAMENTO='" + tag +
            "'",
    };
    // Compared before the loop because the loop indexes statements by the positions of beginnings.
    // QCOMPARE leaves the function on a mismatch, so a shorter log is reported as such and not
    // read past its end.
    QCOMPARE(statements.size(), beginnings.size());
    for (qsizetype i = 0; i < beginnings.size(); ++i)
        QVERIFY2(statements[i].startsWith(beginnings[i]), qPrintable(statements[i]));
    // Statements are logged with their placeholders, followed by the bound values in a comment.
    // This pins the values of the duplicate check: both ends of the period and the operator.
    QVERIFY(statements[3].endsWith("-- valores: '05/01/2006', '28/01/2006', 'Operadora X'"));
    QVERIFY(statements[9].endsWith("-- valores: '05/01/2006 140509', '05/01/2006 140509', 90, "
                                   "'4133', '2200', '" +
                                   tipo_nome + "', '1.5', '2200', '2200', '2200', '2200', '" +
                                   tipo_nome + "', '" + tag + "'"));

    // The same file again: the bill is registered, so the run asks; the call type is reused.
    Janela segunda;
    // A single answer: the run may ask about the registered bill once. A second question would
    // find the queue empty and throw.
    segunda.respostas = {true};
    run(segunda);
    QCOMPARE(segunda.mensagens(),
             QStringList({"mensagem sim_nao [] Esta conta já foi cadastrada, deseja prosseguir?"}));
    // Its press fell in the same second; the first bill header keeps that tag, so this run
    // takes the next second's and says so.
    const QString next_tag = "07032007140510";
    QCOMPARE(db_->rows("select codigo, conta_route from contas_telefonicas order by codigo"),
             QList<QStringList>({{"1", tag}, {"2", next_tag}}));
    // The first run wrote three lines, at positions 0 to 2, and the second run's header is at 3,
    // so the notice about the tag is at 4. It is followed by the line for extension 2201 and the
    // summary, which makes the seven lines checked at the end.
    QCOMPARE(run_log()[4], "A marca de execução " + tag +
                               " já está em uso no banco de faturamento: esta importação usa a "
                               "marca " +
                               next_tag + ".");
    // Four records from each run, all with the tag removed. Any other number would mean that one
    // run's completion or undoing had touched the other's rows.
    QCOMPARE(db_->sql("select count(*) from cdrs where rml_ult_compartilhamento is null").toInt(),
             8);
    QCOMPARE(db_->sql("select count(*) from tarifacao").toInt(), 2);
    QCOMPARE(db_->sql("select count(*) from tipos_ligacao_teste").toInt(), 2);
    // The log covers both runs, so two inserts, one tariff and one call type, prove that the
    // second run reused both by name.
    QCOMPARE(statement_log().filter(QRegularExpression("^insert into (tarifacao|tipos_)")).size(),
             2);
    QCOMPARE(run_log().size(), 7);
}

// Each case empties several inputs at once and expects the message of one, which shows the order
// of the checks: the first failing one decides. Emptying single fields would show that a check
// exists but not where it stands.
void TestImportacao::checks_in_order_data()
{
    QTest::addColumn<QStringList>("emptied");
    QTest::addColumn<QStringList>("expected");

    // Wraps a text as the single plain box the window would show. Cases that also expect a refresh
    // of the lists put "listas" in front of it.
    const auto message = [](const char* text) {
        return QStringList({QStringLiteral("mensagem ok [] ") + QString::fromUtf8(text)});
    };
    QTest::newRow("user only") << QStringList{"usuario"}
                               << message("Escreva os dados para conexão no banco");
    // The password is listed among fields that are checked later. Getting the connection message
    // shows that access data is checked before the column names and choices, whatever order the
    // emptied fields are named in.
    QTest::newRow("password before all the rest")
        << QStringList{"separador_decimal", "coluna_custo", "senha", "formato_duracao"}
        << message("Escreva os dados para conexão no banco");
    QTest::newRow("database") << QStringList{"banco"}
                              << message("Escreva os dados para conexão no banco");
    QTest::newRow("unit before file")
        << QStringList{"caminho_mdb", "formato_duracao"} << message("Selecione minuto / segundo");
    QTest::newRow("file") << QStringList{"caminho_mdb", "coluna_numero_b"}
                          << message("Selecione o MDB");
    QTest::newRow("called number")
        << QStringList{"coluna_numero_b", "coluna_ramal"} << message("Escreva o NúmeroB");
    QTest::newRow("extension") << QStringList{"coluna_ramal", "coluna_data_inicio"}
                               << message("Escreva o NúmeroA");
    QTest::newRow("date") << QStringList{"coluna_data_inicio", "coluna_hora_inicio"}
                          << message("Escreva a data de início");
    QTest::newRow("time") << QStringList{"coluna_hora_inicio", "coluna_duracao"}
                          << message("Escreva a hora de início");
    QTest::newRow("duration") << QStringList{"coluna_duracao", "coluna_custo"}
                              << message("Escreva a duração.");
    QTest::newRow("cost") << QStringList{"coluna_custo", "operadora"}
                          << message("Escreva o campo Custo da Chamada.");
    // The operator list is refreshed before the box appears, so the operator chooses from current
    // entries. The other missing choices on their own cause no refresh, as the two cases after
    // this one show.
    QTest::newRow("operator: lists refreshed first")
        << QStringList{"operadora"} << (QStringList{"listas"} + message("Selecione a operadora"));
    QTest::newRow("bill type") << QStringList{"tipo_conta"} << message("Selecione o tipo");
    QTest::newRow("client") << QStringList{"cliente"} << message("Selecione o cliente");
    // Every missing choice named in one message, not one box after another.
    QTest::newRow("operator and bill type")
        << QStringList{"operadora", "tipo_conta"}
        << (QStringList{"listas"} + message("Selecione a operadora e o tipo."));
    QTest::newRow("every choice")
        << QStringList{"separador_decimal", "cliente", "tipo_conta", "operadora"}
        << (QStringList{"listas"} +
            message("Selecione a operadora, o tipo, o cliente e qual caracter deve ser utilizado "
                    "para separar inteiro de decimal."));
    QTest::newRow("bill type and client")
        << QStringList{"tipo_conta", "cliente"} << message("Selecione o tipo e o cliente.");
    QTest::newRow("a field before the choices")
        << QStringList{"coluna_custo", "tipo_conta", "cliente"}
        << message("Escreva o campo Custo da Chamada.");
    QTest::newRow("decimal separator")
        << QStringList{"separador_decimal"}
        << message("Selecione qual caracter deve ser utilizado para separar inteiro de decimal.");
}

// Uses no source file and no reachable server: a failing check has to end the run before either is
// opened. The events are compared whole, so a status line or a disabled button before the message
// would fail the case too.
void TestImportacao::checks_in_order()
{
    QFETCH(QStringList, emptied);
    QFETCH(QStringList, expected);
    parametros_importacao p = params();
    p.banco = "postgresql://127.0.0.1:1/nada"; // never reached
    // The names are plain texts matched one by one below. A name misspelled in the data leaves all
    // inputs filled, and the case then fails on the connection error instead of the expected
    // message.
    for (const QString& field : emptied) {
        if (field == "usuario")
            p.usuario.clear();
        if (field == "senha")
            p.senha.clear();
        if (field == "banco")
            p.banco.clear();
        if (field == "formato_duracao")
            p.formato_duracao = -1;
        if (field == "caminho_mdb")
            p.caminho_mdb.clear();
        if (field == "coluna_numero_b")
            p.coluna_numero_b.clear();
        if (field == "coluna_ramal")
            p.coluna_ramal.clear();
        if (field == "coluna_data_inicio")
            p.coluna_data_inicio.clear();
        if (field == "coluna_hora_inicio")
            p.coluna_hora_inicio.clear();
        if (field == "coluna_duracao")
            p.coluna_duracao.clear();
        if (field == "coluna_custo")
            p.coluna_custo.clear();
        if (field == "operadora")
            p.descricao_operadora = {};
        if (field == "tipo_conta")
            p.tipo_conta = {};
        if (field == "cliente")
            p.cliente = {};
        if (field == "separador_decimal")
            p.separador_decimal = -1;
    }
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.eventos, expected);
    // A press stopped by the checks does not count as a run: neither log gets even its header
    // line.
    QVERIFY(!QFile::exists(folder_->filePath("log.txt")));
    QVERIFY(!QFile::exists(folder_->filePath("log.sql")));

    // A text of blanks is not empty.
    p = params();
    // A blank passes the checks for user and column, and the run goes on to fail on something
    // real. The error box, in place of the plain box of a check, is the evidence.
    p.usuario = " ";
    p.coluna_custo = " ";
    p.caminho_mdb = folder_->filePath("nao_existe.mdb");
    Janela blanks;
    run(p, blanks);
    QCOMPARE(blanks.mensagens().size(), 1);
    QVERIFY(blanks.mensagens()[0].startsWith("mensagem erro [Erro] "));
}

// A No has to leave the billing database as it was. The question therefore comes before the first
// write, and the log ends with the count that led to it.
void TestImportacao::abandon_on_no()
{
    write_source({chamadas({linha("2200", date(2006, 1, 5))})});
    db_->sql("insert into contas_telefonicas (codigo, operadora, data_inicio, data_fim) values "
             "(7, 1, '2006-01-05', '2006-01-05')");
    Janela janela;
    janela.respostas = {false};
    run(janela);
    // The button is neither disabled nor enabled in this list: the question is asked before the
    // full edition disables it, so there is nothing to give back. The status line is cleared.
    QCOMPARE(janela.eventos,
             QStringList({"status Inicializando...", "eventos",
                          "mensagem sim_nao [] Esta conta já foi cadastrada, deseja prosseguir?",
                          "status "}));
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 1);
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    // The one tariff the scratch database starts with. The run adds its own only after the
    // question has been answered with Yes.
    QCOMPARE(db_->sql("select count(*) from tarifacao").toInt(), 1);
    QCOMPARE(run_log().size(), 1);
    // The log header, the earliest date, the latest date and the count of existing bills; nothing
    // after the question.
    QCOMPARE(statement_log().size(), 4);
    QVERIFY(statement_log()[3].startsWith("select count(*) from contas_telefonicas"));
}

namespace {

// Record k has extension 2299 + k and the date 4 + k January, so the tenth is 2309 on 14/01/2006.
// The extensions rise with the position, which makes the sort by extension keep the file's order,
// and none is registered, so each gives a line in the run log.
std::vector<Linha> twelve_records()
{
    std::vector<Linha> rows;
    // The temporary QByteArray lives until the end of the full expression, long enough for linha()
    // to copy its characters into a QString.
    for (int i = 0; i < 12; ++i)
        rows.push_back(linha(QByteArray::number(2300 + i).constData(), date(2006, 1, 5 + i)));
    return rows;
}

// The full edition sending one statement at a time: a fault made at record k then finds
// exactly k - 1 records loaded.
const edicao& one_record_at_a_time()
{
    // Made once from the full edition and shared by reference. Setting registros_em_voo to 0 takes
    // the record loop out of its pipelined form: each answer is awaited before the next record is
    // sent.
    static const edicao e = [] {
        edicao one = edicao_completa();
        one.registros_em_voo = 0;
        return one;
    }();
    return e;
}

// The tenth insert into cdrs is refused by the database.
void refuse_tenth_insert(const ScratchDatabase& db)
{
    // Nine rows already present mean that this is the tenth insert. The condition also refuses
    // every later insert while the nine remain, so records sent ahead of the answer do not slip in
    // after the refused one. A retry with twelve records would be refused too, hence the trigger
    // is dropped before it.
    db.sql("create function recusa_decimo() returns trigger language plpgsql as $$ begin if "
           "(select count(*) from cdrs) >= 9 then raise exception 'décimo registro recusado'; "
           "end if; return new; end $$");
    db.sql("create trigger recusa_decimo before insert on cdrs for each row execute function "
           "recusa_decimo()");
}

} // namespace

// The main undoing case with records in flight: the error names the record that failed, all rows
// of the run go, and a following attempt starts as if the first had not happened.
void TestImportacao::failure_at_the_tenth_record()
{
    write_source({chamadas(twelve_records())});
    refuse_tenth_insert(*db_);
    Janela janela;
    run(janela);

    // The box has three parts: which record, with its extension and start; what the database was
    // doing and its own reason; and what the undoing removed. Nine rows are counted, those that
    // were stored, although twelve inserts had been sent.
    QCOMPARE(janela.mensagens(),
             QStringList({"mensagem erro [Erro] Não foi possível importar o registro 10 da origem "
                          "(ramal \"2309\", início \"14/01/2006 14:05:09\").\nO banco de "
                          "faturamento recusou a inclusão do registro na tabela cdrs.\ndécimo "
                          "registro recusado\n\nOs 9 registros já gravados foram removidos. A "
                          "conta cadastrada por esta importação também foi removida."}));
    QVERIFY(janela.eventos.contains("status Importado registro 9 de 12"));
    QVERIFY(!janela.eventos.contains("status Importado registro 10 de 12"));
    // The undoing is announced before it begins, the box comes once its result is known, and after
    // that the status is cleared and the button enabled again.
    QCOMPARE(janela.eventos.mid(janela.eventos.size() - 4),
             QStringList({"status Erro, as alterações estão sendo desfeitas...",
                          janela.mensagens()[0], "status ", "habilita"}));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    // The call type outlives the undoing. It carries no tag, and the next run over the same
    // operator finds it by name and uses it.
    QCOMPARE(
        db_->sql("select count(*) from tipos_ligacao_teste where descricao = '" + tipo_nome + "'")
            .toInt(),
        1);
    const QStringList statements = statement_log();
    // All twelve were sent before the tenth's answer came back.
    QCOMPARE(statements.filter(QRegularExpression("^insert into cdrs")).size(), 12);
    // Call records go first and the bill header last. If the first delete fails, the header stays
    // with its records and the bill remains identifiable.
    QCOMPARE(statements.mid(statements.size() - 2),
             QStringList({"delete from cdrs where RML_ULT_COMPARTILHAMENTO='" + tag + "'",
                          "delete from contas_telefonicas where CONTA_ROUTE='" + tag + "'"}));
    // Its header, a line for each of the ten (unregistered) extensions, no summary,
    // and the line that says the run was undone.
    QCOMPARE(run_log().size(), 12);
    QVERIFY(run_log()[10].startsWith("Ramal 2309 "));
    QVERIFY2(run_log().last().startsWith(
                 "Importação desfeita: Não foi possível importar o registro 10 da origem (ramal "
                 "\"2309\", início \"14/01/2006 14:05:09\"). O banco de faturamento recusou a "
                 "inclusão do registro na tabela cdrs. décimo registro recusado"),
             qPrintable(run_log().last()));

    // The next attempt finds no bill of that period, so it asks nothing.
    db_->sql("drop trigger recusa_decimo on cdrs");
    Janela again;
    run(again);
    QCOMPARE(again.mensagens(), QStringList());
    // All twelve load, since the trigger is gone and the tag of the failed attempt is free again.
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 12);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 1);
}

// The two cases differ in which of the two deletes is refused. Because the records are deleted
// before the header, a refusal on cdrs leaves both tables with rows, while a refusal on
// contas_telefonicas leaves the header alone.
void TestImportacao::undoing_that_fails_data()
{
    QTest::addColumn<QString>("refused"); // the table whose delete the database refuses
    QTest::addColumn<QString>("kept");    // where the message says rows remain
    QTest::addColumn<QString>("deletes"); // how the message ends: how to remove them
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<int>("rows");
    // Ready-to-send SQL as the box shows it, closed by a semicolon. The first case takes that
    // semicolon off with chopped(1) and adds it back with a blank, to obtain the two statements on
    // one line.
    const QString cdrs_delete = "delete from cdrs where RML_ULT_COMPARTILHAMENTO='" + tag + "';";
    const QString header_delete = "delete from contas_telefonicas where CONTA_ROUTE='" + tag + "';";
    // The header stays with the call records it belongs to.
    QTest::newRow("call records")
        << "cdrs"
        << "\nContinuam no banco de faturamento as linhas com a marca de execução " + tag +
               " na tabela cdrs (coluna RML_ULT_COMPARTILHAMENTO) e na tabela "
               "contas_telefonicas (coluna CONTA_ROUTE).\n"
        << cdrs_delete.chopped(1) + "; " + header_delete
        << "select count(*) from cdrs where rml_ult_compartilhamento = '" + tag + "'" << 9;
    QTest::newRow("bill header")
        << "contas_telefonicas"
        << "\nContinuam no banco de faturamento as linhas com a marca de execução " + tag +
               " na tabela contas_telefonicas (coluna CONTA_ROUTE).\n"
        << ": " + header_delete
        << "select count(*) from contas_telefonicas where conta_route = '" + tag + "'" << 1;
}

// Two failures in one run: the insert that starts the undoing and the delete that stops it. The
// box must hold both, the import's error first, and must end with the statements that would finish
// the work by hand.
void TestImportacao::undoing_that_fails()
{
    QFETCH(QString, refused);
    QFETCH(QString, kept);
    QFETCH(QString, deletes);
    QFETCH(QString, remaining);
    QFETCH(int, rows);
    write_source({chamadas(twelve_records())});
    refuse_tenth_insert(*db_);
    // Raises on each row about to be deleted, so the whole delete is refused and its rows stay.
    db_->sql("create function recusa_exclusao() returns trigger language plpgsql as $$ begin "
             "raise exception 'exclusão recusada'; end $$");
    db_->sql("create trigger recusa_exclusao before delete on " + refused +
             " for each row execute function recusa_exclusao()");
    Janela janela;
    run(janela);
    QCOMPARE(janela.mensagens().size(), 1);
    const QString shown = janela.mensagens()[0];
    QVERIFY2(shown.startsWith("mensagem erro [Erro] Não foi possível importar o registro 10 "),
             qPrintable(shown));
    // The position must be greater than zero, so that the undoing's failure stands after the
    // import's error and does not replace it.
    const qsizetype undoing =
        shown.indexOf("\n\nNão foi possível desfazer a importação: exclusão recusada");
    QVERIFY2(undoing > 0, qPrintable(shown));
    QVERIFY2(shown.contains(kept), qPrintable(shown));
    QVERIFY2(shown.endsWith(deletes), qPrintable(shown));
    // Even when rows remain in the database the window becomes usable again.
    QCOMPARE(janela.eventos.last(), "habilita");
    QCOMPARE(db_->sql(remaining).toInt(), rows);
}

// The box comes after a close too: the operator must learn where the rows remain.
void TestImportacao::undoing_that_fails_after_the_window_closed()
{
    write_source({chamadas(twelve_records())});
    db_->sql("create function recusa_exclusao() returns trigger language plpgsql as $$ begin "
             "raise exception 'exclusão recusada'; end $$");
    db_->sql("create trigger recusa_exclusao before delete on cdrs for each statement execute "
             "function recusa_exclusao()");
    Janela janela;
    // The close is seen at pass 4, while records are on their way. How many of them reached the
    // table is not fixed, which is why the last check asks for more than none and not for a
    // number.
    janela.fechar_apos_eventos = 4;
    run(janela);
    QCOMPARE(janela.mensagens().size(), 1);
    const QString shown = janela.mensagens()[0];
    QVERIFY2(shown.startsWith("mensagem erro [Erro] a janela foi fechada durante a importação."
                              "\n\nNão foi possível desfazer a importação: exclusão recusada") &&
                 shown.contains(" na tabela cdrs (coluna RML_ULT_COMPARTILHAMENTO) e na tabela "
                                "contas_telefonicas (coluna CONTA_ROUTE).\n"),
             qPrintable(shown));
    QVERIFY(db_->sql("select count(*) from cdrs").toInt() > 0);
}

// The bill header is written, the call type is refused before the first record, and every
// delete is refused: only the header is named as left, since no call record was sent.
void TestImportacao::undoing_that_fails_before_any_record()
{
    write_source({chamadas(twelve_records())});
    // Shared by the triggers below: one refuses the call type, the others refuse the deletes.
    db_->sql("create function recusa() returns trigger language plpgsql as $$ begin raise "
             "exception 'recusado'; end $$");
    db_->sql("create trigger recusa_tipo before insert on tipos_ligacao_teste for each row "
             "execute function recusa()");
    // Fired per statement and not per row. The cdrs table is empty here, so a row trigger would
    // not fire, the delete would succeed and the case would not test whether the box wrongly names
    // that table.
    for (const char* table : {"cdrs", "contas_telefonicas"})
        db_->sql(QStringLiteral("create trigger recusa_exclusao before delete on %1 for each "
                                "statement execute function recusa()")
                     .arg(table));
    Janela janela;
    run(janela);
    QCOMPARE(janela.mensagens().size(), 1);
    const QString shown = janela.mensagens()[0];
    QVERIFY2(
        shown.contains("\nContinuam no banco de faturamento as linhas com a marca de "
                       "execução " +
                       tag + " na tabela contas_telefonicas (coluna CONTA_ROUTE).\n") &&
            shown.endsWith(": delete from contas_telefonicas where CONTA_ROUTE='" + tag + "';"),
        qPrintable(shown));
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 1);
}

// The window fails as it shows the summary, after the completion update took effect: the
// run is complete, nothing is undone, and no undoing is announced.
void TestImportacao::window_failing_after_the_completion()
{
    write_source({chamadas(twelve_records())});
    Janela janela;
    // Thrown from within the status call, after the tag has been removed from the rows. From then
    // on the run's rows can no longer be found by tag, so an undoing could delete the bill header
    // but not its records.
    janela.ao_status = [](const QString& texto) {
        if (texto.startsWith("Importação concluída"))
            throw std::runtime_error("a janela falhou");
    };
    // Called directly and not through run(), because the outcome is the point: it has to be
    // concluida although the window threw.
    const fim_importacao fim = executa_importacao(
        params(), edicao_completa(), janela.operacoes(), [] { return press; }, nullptr,
        short_waits);
    QCOMPARE(int(fim), int(fim_importacao::concluida));
    QCOMPARE(janela.mensagens(), QStringList());
    QVERIFY(!janela.eventos.contains("status Erro, as alterações estão sendo desfeitas..."));
    QCOMPARE(db_->sql("select count(*) from cdrs where rml_ult_compartilhamento is null").toInt(),
             12);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 1);
}

// The journal cannot be removed once the completion took effect (a folder stands where the
// file was, put there while the update runs): the import stands, and the box says why the
// journal is left.
void TestImportacao::journal_that_stays_after_the_completion()
{
    // Needs the failure to fall between the start of the completion update and the removal of the
    // journal. A slow trigger stretches that span and a second thread acts within it.
    write_source({chamadas(twelve_records())});
    // Keeps the completion update busy for one second. The thread below looks every five
    // milliseconds, so it has ample time to see the journal's phase and replace the file.
    db_->sql("create function conclusao_lenta() returns trigger language plpgsql as $$ begin "
             "perform pg_sleep(1); return null; end $$");
    db_->sql("create trigger conclusao_lenta after update on cdrs for each statement execute "
             "function conclusao_lenta()");
    const QString journal = folder_->filePath(arquivo_diario(tag));
    // Shared between the run's thread and the swapper. The first tells whether the swap took
    // place, the second ends the polling if the awaited phase did not appear.
    std::atomic<bool> swapped = false, stop = false;
    std::thread swapper([&] {
        while (!stop && !swapped) {
            QFile file(journal);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains("fase=concluindo")) {
                file.close();
                // The steps depend on each other: the file is moved away, a folder takes its name,
                // and a file inside makes that folder non-empty, which keeps a plain removal from
                // succeeding. The chained conditions stop at the first step that fails, so a true
                // result means all three were done.
                swapped = QFile::rename(journal, journal + ".antes") && QDir().mkdir(journal) &&
                          QFile(journal + "/dentro").open(QIODevice::WriteOnly);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    Janela janela;
    const fim_importacao fim = executa_importacao(
        params(), edicao_completa(), janela.operacoes(), [] { return press; }, nullptr,
        short_waits);
    // Set and joined before the first check. A failing QVERIFY returns from the function, and
    // destroying a thread that is still joinable would end the whole test program.
    stop = true;
    swapper.join();
    QVERIFY(swapped);
    // The outcome is a completed import although a box with a problem was shown: the data is in
    // place and only the tidying up failed.
    QCOMPARE(int(fim), int(fim_importacao::concluida));
    QCOMPARE(janela.mensagens().size(), 1);
    QVERIFY2(
        janela.mensagens()[0].contains("A importação foi concluída: os registros estão no "
                                       "banco de faturamento (Importação concluída: 12 "
                                       "registros importados") &&
            janela.mensagens()[0].contains("Mas:\nNão foi possível apagar o diário da importação"),
        qPrintable(janela.mensagens()[0]));
    QCOMPARE(db_->sql("select count(*) from cdrs where rml_ult_compartilhamento is null").toInt(),
             12);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 1);
}

namespace {

// Files this process writes can grow to `bytes` and no further, as on a full disk, until
// the limit goes out of scope.
class FileSizeLimit
{
public:
    // The limit applies to the whole process and to every file it writes, logs included, so the
    // object should live just around the run under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Kept so that the destructor can put back the very values that were in force, whatever
        // the environment had set.
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default this signal ends the process. Ignoring it lets the write return an error,
        // which is how a full disk would look to the program.
        std::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit fails instead
        // Only the soft limit is lowered. The hard limit is kept as it was, since an ordinary
        // process may raise its soft limit again up to the hard one but cannot raise the hard one.
        const rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    // A copy would run the destructor twice and lift the limit while the other object still counts
    // on it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

} // namespace

// The program must not give up on the undoing because it cannot log it. The source file is written
// beforehand, and the limit ends with the inner block, before the logs and the database are read.
void TestImportacao::undoing_with_a_statement_log_that_cannot_grow()
{
    write_source({chamadas(twelve_records())});
    Janela janela;
    {
        // The statement log reaches this size within the first inserts; the run log does not.
        const FileSizeLimit limit(4000);
        run(janela);
    }
    QCOMPARE(janela.mensagens().size(), 1);
    QVERIFY2(janela.mensagens()[0].startsWith(
                 "mensagem erro [Erro] Não foi possível gravar no arquivo de log \"" +
                 QDir::toNativeSeparators(folder_->filePath("log.sql")) + "\""),
             qPrintable(janela.mensagens()[0]));
    // Shows that the log filled up during loading and not before it, so there was at least one
    // stored record for the undoing to remove.
    QVERIFY(janela.eventos.contains("status Importado registro 1 de 12"));
    // The undoing could not log its deletes, and sent them all the same.
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    // The last entry is no delete, while the tables above are empty: the deletes were carried out
    // without being logged.
    QVERIFY(!statement_log().last().startsWith("delete from"));
    QCOMPARE(janela.eventos.last(), "habilita");
}

// A close is a wish of the operator and not an error, so no box appears as long as the undoing
// works. Rows, header and journal are all gone afterwards.
void TestImportacao::window_closed_during_the_run()
{
    write_source({chamadas(twelve_records())});
    Janela janela;
    janela.fechar_apos_eventos = 4; // "Inicializando..." and three records
    run(janela);
    QCOMPARE(janela.mensagens(), QStringList());
    // Records 1 and 2 had been sent when the close was noticed at the fourth pass, and their
    // progress still shows once their answers are in. Record 3 belonged to that pass and was not
    // sent.
    QVERIFY(janela.eventos.contains("status Importado registro 2 de 12"));
    QVERIFY(!janela.eventos.contains("status Importado registro 3 de 12"));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    QCOMPARE(janela.eventos.last(), "habilita");
    // A later reader of the run log knows that the lines above belong to rows that are gone.
    QCOMPARE(run_log().last(), "Importação desfeita: a janela foi fechada durante a importação.");
    QVERIFY(importacoes_interrompidas().empty());
}

// Each case gives the fault, the record k at which it strikes, what may remain in the tables, a
// part of the box and the start of the run log's last line. An empty message part means that the
// wording comes from the database library and is only checked for being there.
void TestImportacao::faults_made_real_data()
{
    // Each fault is made real as record k of twelve (all extensions unregistered) is shown.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("rows_left");    // call records left
    QTest::addColumn<int>("tagged_left");  // of them, with the run's tag
    QTest::addColumn<int>("headers_left"); // bill headers left
    QTest::addColumn<QString>("message");  // part of the one box shown
    QTest::addColumn<QString>("last_log"); // start of the run log's last line
    QTest::newRow("backend killed") << "killed" << 5 << 0 << 0 << 0 << ""
                                    << "Importação desfeita: ";
    // Since the server takes no new connections, the undoing cannot run. Exactly the five records
    // loaded before the fault remain, all with their tag, together with the header, and the log
    // says interrupted and not undone.
    QTest::newRow("backend killed, server out of reach")
        << "unreachable" << 5 << 5 << 5 << 1 << "Não foi possível desfazer a importação: "
        << "Importação interrompida: ";
    // The completion update itself ends its backend: no untagged row may stay.
    QTest::newRow("backend killed by the completion update")
        << "killed by completion" << 12 << 0 << 0 << 0 << ""
        << "Importação desfeita: ";
    QTest::newRow("lock held on cdrs")
        << "lock" << 5 << 0 << 0 << 0
        << ").\nO banco de faturamento esperou demais por uma tabela que outra sessão mantém "
           "bloqueada. Importe de novo quando ela a liberar.\ncanceling statement due to lock "
           "timeout"
        << "Importação desfeita: Não foi possível importar o registro ";
    // The fifth record has extension 2304, and its line was written before the disk filled. The
    // line for 2305 no longer fits, so 2304 stays last; the undoing cannot add its own line
    // either.
    QTest::newRow("disk full while loading")
        << "disk" << 5 << 0 << 0 << 0 << "No space left on device"
        << "Ramal 2304 ";
    // The run log cannot take the completion line: the import stands, and the box says so.
    QTest::newRow("disk full at completion")
        << "disk" << 12 << 12 << 0 << 1
        << "A importação foi concluída: os registros estão no banco de faturamento "
           "(Importação concluída: 12 registros importados, 0 não importados, 12 ramais não "
           "cadastrados.). Mas:\nNão foi possível gravar no arquivo de log"
        << "Após a conclusão: Não foi possível gravar no arquivo de log";
}

// One body for all faults. The hook acts as "Importado registro k" appears, when k records are
// stored and record k + 1 has not been sent, which is why the run has to go one record at a time.
void TestImportacao::faults_made_real()
{
    QFETCH(QString, fault);
    QFETCH(int, k);
    QFETCH(int, rows_left);
    QFETCH(int, tagged_left);
    QFETCH(int, headers_left);
    QFETCH(QString, message);
    QFETCH(QString, last_log);

    std::unique_ptr<test::SmallDisk> disk;
    // The small disk may need rights or tools that the machine does not offer; the case is then
    // skipped with the reason.
    if (fault == "disk") {
        disk = std::make_unique<test::SmallDisk>();
        if (!disk->available())
            QSKIP(qPrintable(disk->why_not()));
        // Moves the logs, the settings and the journal to the small disk, while the source file
        // stays in folder_. The settings are written again because the new folder has none.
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
                // New connections are refused before the existing ones are ended. In the opposite
                // order the run could reconnect in between and carry out its undoing.
                if (fault == "unreachable")
                    test::refuse_connections(db_->name(), true);
                test::terminate_backends(db_->name());
            }
            if (fault == "killed by completion") {
                // The function ends the backend that is executing it, in the middle of the
                // completion update. The sleep gives the termination time to take effect before
                // the statement could finish, so the update is rolled back and the rows keep their
                // tag for the undoing to find.
                db_->sql("create function encerra() returns trigger language plpgsql as $$ begin "
                         "perform pg_terminate_backend(pg_backend_pid()); perform pg_sleep(5); "
                         "return null; end $$");
                db_->sql("create trigger encerra before update on cdrs for each statement "
                         "execute function encerra()");
            }
            // A share lock lets others read but conflicts with the lock an insert needs. The next
            // insert therefore waits until its lock timeout, which short_waits keeps brief.
            if (fault == "lock")
                lock = std::make_unique<test::HeldLock>(db_->name(), "cdrs", "share");
            if (fault == "disk")
                disk->fill(QDir(program).filePath("log.txt"));
        }
        // Given up as the undoing is announced. Its deletes would otherwise wait for the same lock
        // and fail as well, which is a different case.
        if (texto.startsWith("Erro, as alterações"))
            lock.reset();
    };
    run(params(), janela, one_record_at_a_time());
    // Admitted again before the checks, because these open connections to the same database.
    if (fault == "unreachable")
        test::refuse_connections(db_->name(), false);

    QCOMPARE(janela.mensagens().size(), 1);
    const QString shown = janela.mensagens()[0];
    QVERIFY2(shown.startsWith("mensagem erro [Erro] ") && shown.contains(message),
             qPrintable(shown));
    // The run's error comes first and is never empty.
    QVERIFY2(shown.size() > QString("mensagem erro [Erro] ").size() + 10, qPrintable(shown));
    QVERIFY(!shown.startsWith("mensagem erro [Erro] \n"));
    // In the excepted case the button is enabled before the box, as the import had succeeded and
    // the box reports a failure that came later; the order is checked in full further down.
    if (fault != "disk" || k != 12)
        QCOMPARE(janela.eventos.last(), "habilita");
    // Nothing goes on past the fault: the record after k does not show as imported, whatever else
    // happened.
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
    // The small disk is a local object and goes away on return, so the program folder is pointed
    // back at a directory that still exists.
    if (disk)
        set_program_folder(folder_->path());
}

// Covers both outcomes of the other run and both orders of pressing. The order decides which run
// holds the tag of the pressed second and which one moves on to the next, so each role is tested
// with each tag.
void TestImportacao::two_runs_in_one_second_data()
{
    QTest::addColumn<bool>("other_fails");  // else it completes
    QTest::addColumn<bool>("loader_first"); // pressed first: takes the tag of the second
    QTest::newRow("one fails while the other loads") << true << true;
    QTest::newRow("one fails while the other loads, pressed first") << true << false;
    QTest::newRow("one completes while the other loads") << false << true;
    QTest::newRow("one completes while the other loads, pressed first") << false << false;
}

// Two desktops press "Importar" in the same second against one billing database (two
// threads, one clock). The loader pauses at its fifth record while the other run ends.
void TestImportacao::two_runs_in_one_second()
{
    QFETCH(bool, other_fails);
    QFETCH(bool, loader_first);
    write_source({chamadas(twelve_records())});
    const QString other_mdb = folder_->filePath("outra.mdb");
    // The cost column becomes text so that "abc" can be a cost. The third record then fails in the
    // cases where the other run is to be undone, after two good records have gone in under its
    // tag.
    Jet4Table other_table = chamadas({});
    other_table.columns[5].type = Jet4Type::Text;
    for (const char* custo : {"1.5", "2", other_fails ? "abc" : "3"})
        other_table.rows.push_back({text("5000"), text("2400"), date(2006, 3, 1), text("10:00:00"),
                                    text("60"), text(custo)});
    write_jet4_mdb(other_mdb, {other_table});
    parametros_importacao other_params = params();
    other_params.caminho_mdb = other_mdb;

    // Signals between the two runs, each given once. Shared futures allow both the main thread and
    // a hook to wait for one signal.
    std::promise<void> loader_paused, resume_loader, other_paused;
    std::shared_future<void> loader_paused_f = loader_paused.get_future().share();
    std::shared_future<void> resume_loader_f = resume_loader.get_future().share();
    std::shared_future<void> other_paused_f = other_paused.get_future().share();
    // Waits at most sixty seconds and reports whether the signal came. If one run dies early, the
    // other goes on after that time and the test fails instead of hanging.
    const auto in_time = [](const std::shared_future<void>& f) {
        return f.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    };
    // Each run has a journal of its own while both load.
    std::size_t journals_while_both_load = 0;
    Janela loader, other;
    // The count is taken before the pause is announced. When the other run was pressed first it is
    // waiting for that very announcement, so at this moment both runs are certain to be loading.
    loader.ao_status = [&](const QString& texto) {
        if (texto == "Importado registro 5 de 12") {
            if (!loader_first)
                journals_while_both_load = diarios_encontrados().size();
            loader_paused.set_value();
            in_time(resume_loader_f);
        }
    };
    // When the other run starts first it must not finish before the loader has its own tag and
    // records. It waits at its second record until the loader reaches its fifth.
    if (!loader_first)
        other.ao_status = [&](const QString& texto) {
            if (texto == "Importado registro 2 de 3") {
                other_paused.set_value();
                in_time(loader_paused_f);
            }
        };
    else
        other.ao_status = [&](const QString& texto) {
            if (texto == "Importado registro 1 de 3")
                journals_while_both_load = diarios_encontrados().size();
        };
    std::thread loader_thread, other_thread;
    const auto start_loader = [&] { loader_thread = std::thread([&] { run(loader); }); };
    const auto start_other = [&] { other_thread = std::thread([&] { run(other_params, other); }); };
    bool paused = false;
    // The second run starts only after the first has shown progress. By then the first has stored
    // rows under its tag, so who gets which tag does not depend on thread scheduling.
    if (loader_first) {
        start_loader();
        paused = in_time(loader_paused_f);
        start_other();
    } else {
        start_other();
        paused = in_time(other_paused_f);
        start_loader();
    }
    // The loader is still paused here. This is the moment at which a tag shared by mistake would
    // show: an undoing would have deleted the loader's rows, and a completion would have cleared
    // their tag.
    other_thread.join();
    // The other run has ended; every record the loader sent so far (five at least, more
    // when they were on their way) still carries the loader's own tag.
    const int loader_sent = db_->sql("select count(*) from cdrs where numero_b = '4133'").toInt();
    const QString loader_tag = loader_first ? tag : QString("07032007140510");
    const int loader_tagged = db_->sql("select count(*) from cdrs where numero_b = '4133' and "
                                       "rml_ult_compartilhamento = '" +
                                       loader_tag + "'")
                                  .toInt();
    // The loader is released and joined before the first check, for a failing check returns from
    // the function and must not leave a running thread behind.
    resume_loader.set_value();
    loader_thread.join();
    QVERIFY(paused);
    QCOMPARE(journals_while_both_load, std::size_t(2));

    QVERIFY2(loader_sent >= 5, qPrintable(QString::number(loader_sent)));
    QCOMPARE(loader_tagged, loader_sent);
    QCOMPARE(loader.mensagens(), QStringList());
    QCOMPARE(other.mensagens().size(), other_fails ? 1 : 0);
    // The third column counts the non-null tags, so 0 means that all rows are finished. The failed
    // run leaves no 5000 rows, and the loader has its full twelve.
    QCOMPARE(db_->rows("select numero_b, count(*), count(rml_ult_compartilhamento) from cdrs "
                       "group by numero_b order by numero_b"),
             other_fails ? QList<QStringList>({{"4133", "12", "0"}})
                         : QList<QStringList>({{"4133", "12", "0"}, {"5000", "3", "0"}}));
    const QString other_tag = loader_first ? QString("07032007140510") : tag;
    // Each header keeps the tag of its own run: the pressed second for the one that started first,
    // the following second for the other.
    QCOMPARE(db_->rows("select arquivo, conta_route from contas_telefonicas order by arquivo"),
             other_fails
                 ? QList<QStringList>({{"chamadas.mdb", loader_tag}})
                 : QList<QStringList>({{"chamadas.mdb", loader_tag}, {"outra.mdb", other_tag}}));
    QVERIFY(diarios_encontrados().empty());
}

// Two ways to have no earliest date: a table without rows and a table whose dates are all null.
// Neither gives a period, and the bill header cannot do without one.
void TestImportacao::no_period_data()
{
    QTest::addColumn<std::vector<Linha>>("rows");
    QTest::newRow("no rows") << std::vector<Linha>{};
    QTest::newRow("all start dates null")
        << std::vector<Linha>{linha("2200", null), linha("2201", null)};
}

void TestImportacao::no_period()
{
    QFETCH(std::vector<Linha>, rows);
    write_source({chamadas(rows)});
    Janela janela;
    run(janela);
    QCOMPARE(janela.mensagens(),
             QStringList({"mensagem erro [Erro] O período da conta não pode ser formado: a "
                          "coluna \"Data\" da tabela \"Chamadas\" não tem nenhuma data."}));
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from tarifacao").toInt(), 1);
    // The header and the earliest date. Nothing was written with the tag, so nothing is
    // deleted: a delete by a tag the run has not made its own could hit another run's rows.
    QCOMPARE(statement_log().size(), 2);
}

// Text dates without leading zeros sort wrongly as text, so the period is right only if each is
// read as a date first: the earliest is 10/12/2005 and the latest 28/01/2006. The second half
// shows that one unreadable date stops the run before it writes a bill.
void TestImportacao::period_compares_dates_as_dates()
{
    // As text, "5/1/2006" is the largest and "10/12/2005" the smallest but one.
    write_source({chamadas({linha("2200", text("5/1/2006")), linha("2201", text("28/1/2006")),
                            linha("2202", text("10/12/2005")), linha("2203", text("1/1/2006"))},
                           Jet4Type::Text)});
    Janela janela;
    run(janela);
    QCOMPARE(janela.mensagens(), QStringList());
    QCOMPARE(db_->rows("select to_char(data_inicio, 'DD/MM/YYYY'), to_char(data_fim, "
                       "'DD/MM/YYYY') from contas_telefonicas"),
             QList<QStringList>({{"10/12/2005", "28/01/2006"}}));

    write_source({chamadas({linha("2200", text("5/1/2006")), linha("2201", text("sem data"))},
                           Jet4Type::Text)});
    // Takes away the first run's bill, so that the count of zero at the end speaks about the
    // second run alone.
    db_->sql("delete from contas_telefonicas");
    Janela bad;
    run(bad);
    QCOMPARE(bad.mensagens(),
             QStringList({"mensagem erro [Erro] O período da conta não pode ser formado: A data "
                          "\"sem data\" é inválida: não tem dia, mês e ano separados por \"/\"."}));
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
}

// For sources that keep the start in a single Date/Time column. The duration is a whole number
// here and not a text, so the conversion is tried on another column type as well.
void TestImportacao::one_column_for_date_and_time()
{
    Jet4Table table;
    table.name = "Chamadas";
    table.columns = {{"NumeroB", Jet4Type::Text},
                     {"Ramal", Jet4Type::Text},
                     {"DataHora", Jet4Type::DateTime},
                     {"Duracao", Jet4Type::Long},
                     {"Custo", Jet4Type::Currency}};
    table.rows = {
        {text("4133"), text("2200"), date(2006, 1, 5, QTime(14, 5, 9)), std::int64_t(90),
         jet4_currency("1")},
        {text("4134"), text("2201"), date(2006, 1, 28), std::int64_t(30), jet4_currency("1")}};
    write_source({table});
    parametros_importacao p = params();
    // Both inputs name the same column: the run takes the day from it once and the time of day
    // once. A value without a time gives 00:00:00, and 30 seconds later the call ends at 00:00:30.
    p.coluna_data_inicio = p.coluna_hora_inicio = "DataHora";
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.mensagens(), QStringList());
    QCOMPARE(db_->rows("select to_char(data_inicio, 'DD/MM/YYYY HH24:MI:SS'), to_char(data_fim, "
                       "'DD/MM/YYYY HH24:MI:SS') from cdrs order by codigo"),
             QList<QStringList>({{"05/01/2006 14:05:09", "05/01/2006 14:06:39"},
                                 {"28/01/2006 00:00:00", "28/01/2006 00:00:30"}}));
    QCOMPARE(db_->rows("select to_char(data_inicio, 'DD/MM/YYYY'), to_char(data_fim, "
                       "'DD/MM/YYYY') from contas_telefonicas"),
             QList<QStringList>({{"05/01/2006", "28/01/2006"}}));
}

void TestImportacao::unregistered_extensions()
{
    grava_ini("debugar", "0", "quorvel.ini"); // no statement log
    // Sorted by the stored extension: an empty one first, then "22 01" (2201 once its blank
    // is gone), 2200 (registered), 2201 three times, 2202 (registered), 2203, and "a10" and
    // "A10", which the source orders as equal and the check tells apart.
    write_source({chamadas({linha("2201", date(2006, 1, 5)), linha("2202", date(2006, 1, 5)),
                            linha("2201", date(2006, 1, 6)), linha("", date(2006, 1, 5)),
                            linha("2201", date(2006, 1, 7)), linha("2203", date(2006, 1, 7)),
                            linha("22 01", date(2006, 1, 8)), linha("2200", date(2006, 1, 8)),
                            linha("a10", date(2006, 1, 9)), linha("A10", date(2006, 1, 9))})});
    Janela janela;
    run(janela);
    QCOMPARE(janela.mensagens(), QStringList());
    // 2201 again after the registered 2200: a second line, and still one extension counted.
    QCOMPARE(run_log().mid(1),
             QStringList({"Ramal 2201 não está cadastrado.\r", "Ramal 2201 não está cadastrado.\r",
                          "Ramal 2203 não está cadastrado.\r", "Ramal a10 não está cadastrado.\r",
                          "Ramal A10 não está cadastrado.\r",
                          "Importação concluída: 10 registros importados, 0 não importados, 4 "
                          "ramais não cadastrados."}));
    // Three records came as "2201" and one as "22 01"; all four are stored without the blank and
    // without a group.
    QCOMPARE(db_->sql("select count(*) from cdrs where rml_numero_a = '2201' and grp_codigo is "
                      "null")
                 .toInt(),
             4);

    // The setting was switched off before the run, so the file is not even created.
    QVERIFY(!QFile::exists(folder_->filePath("log.sql")));
}

// A record may be left out without stopping the run. Bad durations are logged with their position
// in the source, records without a called number are dropped silently, and the remaining ones
// load.
void TestImportacao::left_out_records()
{
    // One registered extension, so the records keep the file's order.
    write_source({chamadas({
        linha("2200", date(2006, 1, 5), "abc"),
        linha("2200", date(2006, 1, 5), "1e3"),
        linha("2200", date(2006, 1, 5), "nan"),
        linha("2200", date(2006, 1, 5), "inf"),
        linha("2200", date(2006, 1, 5), "0x10"),
        linha("2200", date(2006, 1, 5), " 42 "),
        linha("2200", date(2006, 1, 5), "+1.5"),
        linha("2200", date(2006, 1, 5), "90", "1", null),
        linha("2200", date(2006, 1, 5), "90", "1", text("")),
        linha("2200", date(2006, 1, 5), "-7"),
        linha("2200", date(2006, 1, 5), "1.2.3"),
        linha("2200", date(2006, 1, 5), "."),
        linha("2200", date(2006, 1, 5), ".5"),
        linha("2200", date(2006, 1, 5), "5."),
    })});
    parametros_importacao p = params();
    // The choice to ignore calls without a number. It catches the null and the empty text alike,
    // records 8 and 9 in the list above.
    p.importar_numero_b_nulo = false;
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.mensagens(), QStringList());
    // The stored lengths show the number format and the rounding: " 42 " gives 42, "+1.5" gives 2,
    // "-7" is accepted as negative, ".5" gives 1 and "5." gives 5. Halves go up here, since
    // rounding to the even neighbour would turn 0.5 into 0.
    QCOMPARE(db_->rows("select extract(epoch from data_fim - data_inicio)::int from cdrs order "
                       "by codigo"),
             QList<QStringList>({{"42"}, {"2"}, {"-7"}, {"1"}, {"5"}}));
    // Seven bad durations have a line each, and the two records without a number have none, yet
    // the summary counts all nine as not imported.
    QCOMPARE(run_log().mid(1),
             QStringList({"Registro 1 não importado: duração inválida (abc).",
                          "Registro 2 não importado: duração inválida (1e3).",
                          "Registro 3 não importado: duração inválida (nan).",
                          "Registro 4 não importado: duração inválida (inf).",
                          "Registro 5 não importado: duração inválida (0x10).",
                          "Registro 11 não importado: duração inválida (1.2.3).",
                          "Registro 12 não importado: duração inválida (.).",
                          "Importação concluída: 5 registros importados, 9 não importados, 0 "
                          "ramais não cadastrados."}));
    // Every record's insert is in the statement log, sent or not.
    QCOMPARE(statement_log().filter(QRegularExpression("^insert into cdrs")).size(), 14);
    // Progress counts source records and not stored ones, so it reaches 14 of 14 with five rows in
    // the table.
    QVERIFY(janela.eventos.contains("status Importado registro 14 de 14"));
}

// The valid cases all describe ninety seconds: 90 seconds, 1.5 or 1,5 minutes, and 00:01:30. They
// share one expected end time, 14:06:39.
void TestImportacao::durations_in_three_units_data()
{
    QTest::addColumn<int>("formato");
    QTest::addColumn<QString>("duracao");
    QTest::addColumn<QString>("error"); // the start of the message; empty: the run completes
    QTest::newRow("seconds") << 0 << "90"
                             << "";
    QTest::newRow("minutes") << 1 << "1.5"
                             << "";
    QTest::newRow("minutes with a comma") << 1 << "1,5"
                                          << "";
    QTest::newRow("hh:mi:ss") << 2 << "00:01:30"
                              << "";
    QTest::newRow("hh:mi:ss not a number")
        << 2 << "1:xx:00"
        << "Não foi possível importar o registro 1 da origem (ramal \"2201\", início "
           "\"05/01/2006 14:05:09\").\nA duração \"1:xx:00\" é inválida";
}

void TestImportacao::durations_in_three_units()
{
    QFETCH(int, formato);
    QFETCH(QString, duracao);
    QFETCH(QString, error);
    // An unregistered extension: its check comes before the duration is converted.
    write_source({chamadas({linha("2201", date(2006, 1, 5), duracao.toUtf8().constData())})});
    parametros_importacao p = params();
    p.formato_duracao = formato;
    Janela janela;
    run(p, janela);
    // Present in the failing case too, as the extension is checked and logged before the duration
    // is looked at.
    QCOMPARE(run_log().value(1), "Ramal 2201 não está cadastrado.\r");
    // An hh:mi:ss text that cannot be read stops the whole run, unlike a bad number of seconds,
    // which leaves out that one record.
    if (!error.isEmpty()) {
        QCOMPARE(janela.mensagens().size(), 1);
        QVERIFY2(janela.mensagens()[0].startsWith("mensagem erro [Erro] " + error),
                 qPrintable(janela.mensagens()[0]));
        QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
        return;
    }
    QCOMPARE(janela.mensagens(), QStringList());
    QCOMPARE(db_->rows("select to_char(data_inicio, 'DD/MM/YYYY HH24:MI:SS'), to_char(data_fim, "
                       "'DD/MM/YYYY HH24:MI:SS') from cdrs"),
             QList<QStringList>({{"05/01/2006 14:05:09", "05/01/2006 14:06:39"}}));
}

// The wrong separator shows up at the first record. The box has to quote the value as it was about
// to be sent, "1,5", since that is where the operator can see the cause.
void TestImportacao::cost_the_database_refuses()
{
    write_source({chamadas({linha("2200", date(2006, 1, 5)), linha("2201", date(2006, 1, 5))})});
    parametros_importacao p = params();
    p.separador_decimal = 0; // "1,5": PostgreSQL reads numbers with "."
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.mensagens().size(), 1);
    QVERIFY2(janela.mensagens()[0].startsWith("mensagem erro [Erro] ") &&
                 janela.mensagens()[0].contains("1,5"),
             qPrintable(janela.mensagens()[0]));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
}

void TestImportacao::wrong_password()
{
    write_source({chamadas({linha("2200", date(2006, 1, 5))})});
    parametros_importacao p = params();
    p.senha = "errada";
    Janela janela;
    run(p, janela);
    // Five events in all. The button was not yet disabled when the connection failed, and it is
    // enabled at the end regardless, which does no harm to a button already enabled.
    QCOMPARE(janela.eventos.size(), 5);
    QCOMPARE(janela.eventos.mid(0, 2), QStringList({"status Inicializando...", "eventos"}));
    QVERIFY2(janela.eventos[2].startsWith("mensagem erro [Erro] ") &&
                 janela.eventos[2].contains("password"),
             qPrintable(janela.eventos[2]));
    QCOMPARE(janela.eventos.mid(3), QStringList({"status ", "habilita"}));
    // The log is opened after the connection stands, so a refused login leaves no header line
    // behind.
    QVERIFY(!QFile::exists(folder_->filePath("log.txt")));
}

void TestImportacao::missing_table_or_column_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("contas");
    QTest::newRow("table") << "tabela"
                           << "A tabela \"Ligações\" não existe no arquivo" << 0;
    QTest::newRow("start-date column") << "coluna_data_inicio"
                                       << "A coluna \"Ligações\" não existe" << 0;
    QTest::newRow("cost column") << "coluna_custo"
                                 << "A coluna \"Ligações\" não existe" << 0;
}

// One name that the file does not contain is put in the place of the table or of a column. The
// non-ASCII letters also show that the name comes through to the message unharmed.
void TestImportacao::missing_table_or_column()
{
    QFETCH(QString, field);
    QFETCH(QString, message);
    write_source({chamadas({linha("2200", date(2006, 1, 5))})});
    parametros_importacao p = params();
    if (field == "tabela")
        p.tabela = "Ligações";
    if (field == "coluna_data_inicio")
        p.coluna_data_inicio = "Ligações";
    if (field == "coluna_custo")
        p.coluna_custo = "Ligações";
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.mensagens().size(), 1);
    QVERIFY2(janela.mensagens()[0].startsWith("mensagem erro [Erro] " + message),
             qPrintable(janela.mensagens()[0]));
    // Zero bills and records whether the error came before the first write or was followed by an
    // undoing.
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
}

// The second case leaves the name with a leading blank, because the blank between setting and
// operator is added even when the setting is missing.
void TestImportacao::codes_start_at_one_and_a_lone_tariff_is_reused_data()
{
    QTest::addColumn<bool>("conta_fatura_set");
    QTest::addColumn<QString>("name"); // of the call type and its tariff
    QTest::newRow("Conta_Fatura set") << true << tipo_nome;
    // Without the setting, the name still has the blank that joins it to the operator.
    QTest::newRow("Conta_Fatura missing") << false << " Operadora X";
}

void TestImportacao::codes_start_at_one_and_a_lone_tariff_is_reused()
{
    QFETCH(bool, conta_fatura_set);
    QFETCH(QString, name);
    if (!conta_fatura_set) {
        // The settings file is removed whole, because grava_ini() adds or changes keys. The debug
        // switch is then written again so that just Conta_Fatura is missing.
        QVERIFY(QFile::remove(folder_->filePath("quorvel.ini")));
        grava_ini("debugar", "1", "quorvel.ini");
    }
    write_source({chamadas({linha("2200", date(2006, 1, 5))})});
    // Emptied so that the next code has no largest value to follow; the run has to begin at 1.
    db_->sql("delete from tipos_ligacao_teste");
    db_->sql("delete from tarifacao");
    Janela janela;
    run(janela);
    QCOMPARE(janela.mensagens(), QStringList());
    QCOMPARE(db_->rows("select codigo, nome_configuracao from tarifacao"),
             QList<QStringList>({{"1", name}}));
    QCOMPARE(db_->rows("select codigo, descricao, codigo_tarif from tipos_ligacao_teste"),
             QList<QStringList>({{"1", name, "1"}}));

    // A tariff of that name without its call type: only the call type is made.
    db_->sql("delete from cdrs");
    db_->sql("delete from contas_telefonicas");
    db_->sql("delete from tipos_ligacao_teste");
    // A code the run would not hand out itself: a newly made tariff next to this one would be 6,
    // in an empty table 1. Finding 5 in the call type and in the record proves that the existing
    // tariff was used.
    db_->sql("update tarifacao set codigo = 5");
    Janela again;
    run(again);
    QCOMPARE(again.mensagens(), QStringList());
    QCOMPARE(db_->rows("select codigo from tarifacao"), QList<QStringList>({{"5"}}));
    QCOMPARE(db_->rows("select codigo, codigo_tarif from tipos_ligacao_teste"),
             QList<QStringList>({{"1", "5"}}));
    QCOMPARE(db_->rows("select tarif_codigo, codigo_tipo_ligacao from cdrs"),
             QList<QStringList>({{"5", "1"}}));
}

// These columns are searched by value during runs or undoings. The index definition has to end in
// the column alone between parentheses, so an index over several columns does not count, and there
// must be exactly one.
void TestImportacao::looked_up_columns_are_indexed()
{
    const QList<QPair<QString, QString>> columns{
        {"ramais", "numero_a"},
        {"usuarios", "rml_numero_a"},
        {"tarifacao", "nome_configuracao"},
        {"tipos_ligacao_teste", "descricao"},
        {"operadoras_teste", "descricao"},
        {"cdrs", "rml_ult_compartilhamento"},
    };
    for (const auto& [table, column] : columns)
        QVERIFY2(db_->sql("select count(*) from pg_indexes where tablename = '" + table +
                          "' and indexdef like '%(" + column + ")'")
                         .toInt() == 1,
                 qPrintable(table + "." + column));
}

// A table of a file that Microsoft Access itself wrote, read in place.
void TestImportacao::run_from_a_file_written_by_access()
{
    // Built from the source directory known at compile time, so the sample is found from any
    // working directory.
    const QString sample = QDir::cleanPath(
        QStringLiteral(QUORVEL_SOURCE_DIR "/../shared/access-samples/V2000-testV2000.mdb"));
    if (!QFile::exists(sample))
        QSKIP("the folder access-samples beside the project is missing");
    parametros_importacao p = params();
    p.caminho_mdb = sample;
    p.tabela = "Table1";
    p.coluna_numero_b = "A";
    p.coluna_ramal = "B";
    // One column gives both day and time, as in one_column_for_date_and_time(). The letters are
    // the column names of the sample table itself.
    p.coluna_data_inicio = p.coluna_hora_inicio = "G"; // a Date/Time column
    p.coluna_duracao = "D";                            // Integer
    p.coluna_custo = "H";                              // Currency
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.mensagens(), QStringList());
    // Sorted by extension, "b" comes before "hijklmnop". The second record's duration of 222
    // seconds ends at 00:03:42, and the first one has none.
    QCOMPARE(db_->rows("select numero_b, rml_numero_a, to_char(data_inicio, 'DD/MM/YYYY "
                       "HH24:MI:SS'), to_char(data_fim, 'DD/MM/YYYY HH24:MI:SS'), "
                       "valor_cdr::text from cdrs order by codigo"),
             QList<QStringList>({{"a", "b", "12/12/1981 00:00:00", "12/12/1981 00:00:00", "0.0000"},
                                 {"abcdefg", "hijklmnop", "21/09/1974 00:00:00",
                                  "21/09/1974 00:03:42", "3.5000"}}));
    QCOMPARE(db_->rows("select to_char(data_inicio, 'DD/MM/YYYY'), to_char(data_fim, "
                       "'DD/MM/YYYY'), arquivo from contas_telefonicas"),
             QList<QStringList>({{"21/09/1974", "12/12/1981", "V2000-testV2000.mdb"}}));
}

namespace {

// A source table whose start dates and costs are texts, as the carriers' files often hold them.
Jet4Table chamadas_texto(std::vector<Linha> rows)
{
    // Reuses the standard table with text dates and then changes column 5, the cost, to text. Such
    // a table can carry values that a typed column could not hold, like 31/02/2006 or NaN.
    Jet4Table table = chamadas(std::move(rows), Jet4Type::Text);
    table.columns[5].type = Jet4Type::Text;
    return table;
}

// Takes the cost before the duration, the reverse of linha(). Both are character pointers, so the
// compiler does not notice when they are swapped.
Linha linha_texto(const char* ramal, Jet4Value data, const char* custo = "1.5",
                  const char* duracao = "90")
{
    return {text("4133"), text(ramal), data, text("14:05:09"), text(duracao), text(custo)};
}

// Records past the window's edge (256 records in flight), each with an extension of its own
// that ramais does not hold, in the order the source query sorts them.
constexpr int records_past_the_window = 300;

// Extensions run from 10001 to 10300, all five digits long, so sorting them as text keeps the
// numeric order and record i is found as 10000 + i. The day 1 + i % 28 stays within 1 to 28 and is
// valid in January.
std::vector<Linha> distinct_extensions()
{
    std::vector<Linha> rows;
    for (int i = 1; i <= records_past_the_window; ++i)
        rows.push_back(linha(QByteArray::number(10000 + i).constData(), date(2006, 1, 1 + i % 28)));
    return rows;
}

// Extension 2200 (registered) for the first 200 records, then 2201 (not) across the edge.
std::vector<Linha> unregistered_stretch_across_the_edge()
{
    // Records 201 to 300 share one unregistered extension, a stretch that includes records 256 and
    // 257. It has to give one log line, even though the records on either side of the edge are
    // handled at different times.
    std::vector<Linha> rows;
    for (int i = 1; i <= records_past_the_window; ++i)
        rows.push_back(linha(i <= 200 ? "2200" : "2201", date(2006, 1, 5)));
    return rows;
}

// One registered extension, so the records keep the file's order; a few records inside the
// window are left out, for a missing called number ("Ignorar") or a bad duration.
std::vector<Linha> left_out_inside_the_window()
{
    // Six of the 300 records are left out: 3, 255 and 256 for the number, 4, 257 and 300 for the
    // duration. They sit early in the window, on both sides of its edge and at the very end; 294
    // remain.
    std::vector<Linha> rows;
    for (int i = 1; i <= records_past_the_window; ++i) {
        const bool null_number = i == 3 || i == 255 || i == 256;
        const bool bad_duration = i == 4 || i == 257 || i == 300;
        rows.push_back(linha("2200", date(2006, 1, 5), bad_duration ? "abc" : "90", "1.5",
                             null_number ? null : text("4133")));
    }
    return rows;
}

// Refuses by the record's own extension and not by the number of rows present, so the same record
// fails whether the records go one at a time or many in flight. The extension is pasted into the
// SQL as text, which suits the plain digits used here.
void refuse_insert_of(const ScratchDatabase& db, const QString& ramal)
{
    db.sql("create function recusa_registro() returns trigger language plpgsql as $$ begin if "
           "new.rml_numero_a = '" +
           ramal + "' then raise exception 'registro recusado'; end if; return new; end $$");
    db.sql("create trigger recusa_registro before insert on cdrs for each row execute function "
           "recusa_registro()");
}

// What a run leaves behind, for comparing two runs of one file.
struct Rastro
{
    // Filled by rastro() after a run. The two runs under comparison differ in how they send, so
    // the fields hold what must agree, apart from the last one, which must differ.
    QStringList mensagens;
    QStringList status; // every window operation but the passes over events
    QStringList log_txt;
    QStringList log_sql;
    QList<QStringList> cdrs;
    QList<QStringList> contas;
    // Shows how far the loop ran ahead: it is 2 when each record waits for its answer and at least
    // 257 when the window fills before the first answer is read.
    int passes_before_first_progress = 0;
};

// Collects the trace and then deletes both logs. The compared runs write to the same folder, so
// the first has to be collected before the second starts, or their log lines would run together.
Rastro rastro(const Janela& janela, const ScratchDatabase& db, const QString& folder)
{
    Rastro r;
    r.mensagens = janela.mensagens();
    r.status = janela.eventos;
    // The passes over events fall at different places in the two ways of sending and would make
    // otherwise equal lists differ. Their number up to the first progress is counted separately
    // below.
    r.status.removeAll(QStringLiteral("eventos"));
    r.log_txt = log_entries(folder, "log.txt");
    r.log_sql = log_entries(folder, "log.sql");
    r.cdrs = db.rows("select to_jsonb(c)::text from cdrs c order by codigo");
    // The whole header row except data_proc, which holds the time of processing and so differs
    // between two runs.
    r.contas = db.rows("select (to_jsonb(c) - 'data_proc')::text from contas_telefonicas c");
    for (const QString& evento : janela.eventos) {
        if (evento.startsWith("status Importado registro "))
            break;
        r.passes_before_first_progress += evento == "eventos";
    }
    QFile::remove(QDir(folder).filePath("log.txt"));
    QFile::remove(QDir(folder).filePath("log.sql"));
    return r;
}

} // namespace

// Varies the moment and the manner of the change. Writing into the existing file and renaming
// another one over the path look different to a program that keeps the file open, and both must be
// noticed.
void TestImportacao::source_file_rewritten_during_the_run_data()
{
    QTest::addColumn<bool>("at_the_question"); // else at the top of the second record
    QTest::addColumn<bool>("replaced");        // a new file renamed over the path, not rewritten
    QTest::newRow("rewritten in place while the question is open") << true << false;
    QTest::newRow("rewritten in place at record 2") << false << false;
    QTest::newRow("replaced by another file at record 2") << false << true;
}

void TestImportacao::source_file_rewritten_during_the_run()
{
    QFETCH(bool, at_the_question);
    QFETCH(bool, replaced);
    write_source({chamadas(twelve_records())});
    // The first file's bill is registered already, so the run asks before it goes on.
    db_->sql("insert into contas_telefonicas (codigo, operadora, data_inicio, data_fim) values "
             "(7, 1, '2006-01-05', '2006-01-16')");
    // Produces a different bill at the same path. In place it writes over the file; otherwise it
    // writes beside it and renames.
    const auto another_bill = [this, replaced] {
        const std::vector<Jet4Table> other{
            chamadas({linha("4400", date(2006, 2, 1)), linha("4401", date(2006, 2, 2))})};
        if (!replaced)
            return write_jet4_mdb(mdb_, other);
        write_jet4_mdb(mdb_ + ".novo", other);
        // On POSIX systems std::rename replaces an existing target in one step. QFile::rename
        // would refuse because the target exists.
        if (std::rename(QFile::encodeName(mdb_ + ".novo").constData(),
                        QFile::encodeName(mdb_).constData()) != 0)
            throw std::runtime_error("rename failed");
    };
    Janela janela;
    janela.respostas = {true};
    if (at_the_question)
        janela.ao_perguntar = another_bill;
    else
        janela.a_cada_passe = [&](int passe) {
            if (passe == 3) // "Inicializando...", record 1, record 2
                another_bill();
        };
    run(janela);

    // Then what became of the records sent before the check, when their answers were in.
    const QString stopped = "mensagem erro [Erro] O arquivo de origem " + mdb_ +
                            " foi regravado, substituído ou removido durante a importação, e o "
                            "que se leu dele já não é um arquivo só. Importe-o de novo quando "
                            "ninguém mais o estiver gravando.";
    // The note is optional: a change noticed before the first write leaves nothing to remove, and
    // the number of removed records depends on how many answers had come in. When it is present,
    // it has to mention the bill header as well.
    static const QRegularExpression removed_note(
        "^(\n\n(O registro já gravado foi removido\\.|Os [0-9]+ registros já gravados foram "
        "removidos\\.) A conta cadastrada por esta importação também foi removida\\.)?$");
    const QString box = janela.mensagens().last();
    QVERIFY2(box.startsWith(stopped) && removed_note.match(box.mid(stopped.size())).hasMatch(),
             qPrintable(box));
    QVERIFY(!janela.eventos.contains("status Importação concluída"));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    // Code 7 was there before the run and does not carry the run's tag, so the undoing passes it
    // by.
    QCOMPARE(db_->rows("select codigo from contas_telefonicas"), QList<QStringList>({{"7"}}));
}

// Values that are refused by the program itself, with a message of its own, before the database
// sees them. The flag at_the_period separates those found while the period is formed from those
// found at a record.
void TestImportacao::values_both_databases_refuse_data()
{
    QTest::addColumn<std::vector<Linha>>("rows");
    QTest::addColumn<int>("separador");
    QTest::addColumn<QString>("message");            // empty: the run completes
    QTest::addColumn<bool>("at_the_period");         // refused before anything is written
    QTest::addColumn<QList<QStringList>>("valores"); // VALOR_CDR of a completed run

    // A problem in a record's cost is reported with the record's position, extension and start.
    // Problems of the period have no such prefix, as no record is being loaded at that time.
    const QString record_1 = "Não foi possível importar o registro 1 da origem (ramal \"2200\", "
                             "início \"05/01/2006 14:05:09\").\n";
    const QString sem_periodo = "O período da conta não pode ser formado: ";
    QTest::newRow("start 00/00/0000")
        << std::vector<Linha>{linha_texto("2200", text("05/01/2006")),
                              linha_texto("2201", text("00/00/0000"))}
        << 1
        << sem_periodo + "A data \"00/00/0000\" é inválida: o ano 0 está fora do intervalo de "
                         "1 a 9999."
        << true << QList<QStringList>();
    QTest::newRow("start 31/02/2006 between two real days")
        << std::vector<Linha>{linha_texto("2200", text("05/01/2006")),
                              linha_texto("2201", text("31/02/2006")),
                              linha_texto("2202", text("28/02/2006"))}
        << 1 << sem_periodo + "A data \"31/02/2006\" é inválida: o mês 2 de 2006 não tem o dia 31."
        << true << QList<QStringList>();
    QTest::newRow("start 29/02/2007")
        << std::vector<Linha>{linha_texto("2200", text("29/02/2007"))} << 1
        << sem_periodo + "A data \"29/02/2007\" é inválida: o mês 2 de 2007 não tem o dia 29."
        << true << QList<QStringList>();
    // A date typed for null start dates is checked before the run opens anything.
    QTest::newRow("null start given 31/02/2006")
        << std::vector<Linha>{linha_texto("2200", text("05/01/2006")), linha_texto("2201", null)}
        << 1
        << "mensagem ok [] A data de \"Ligações com data de início nula\" (\"31/02/2006\") não é "
           "uma data: escreva o dia, o mês e o ano com quatro algarismos, dd/mm/aaaa."
        << false << QList<QStringList>();
    QTest::newRow("cost NaN") << std::vector<Linha>{linha_texto("2200", text("05/01/2006"), "NaN")}
                              << 1 << record_1 + "O custo \"NaN\" não é um número." << false
                              << QList<QStringList>();
    QTest::newRow("cost -Infinity")
        << std::vector<Linha>{linha_texto("2200", text("05/01/2006"), "-Infinity")} << 1
        << record_1 + "O custo \"-Infinity\" não é um número." << false << QList<QStringList>();
    QTest::newRow("cost with a comma where the database reads a point")
        << std::vector<Linha>{linha_texto("2200", text("05/01/2006"), "1.5")} << 0
        << record_1 + "O custo \"1,5\" não é um número para o banco de faturamento, que separa os "
                      "decimais com \".\": escolha \"Utilizar ponto\" em \"Para separar decimal "
                      "de inteiro:\"."
        << false << QList<QStringList>();
    // What both databases take still loads, and a record that is not sent meets no database.
    QTest::newRow("costs both databases take")
        << std::vector<Linha>{linha_texto("2200", text("05/01/2006"), "1e2"),
                              linha_texto("2201", text("05/01/2006"), "-.5"),
                              linha_texto("2202", text("05/01/2006"), ""),
                              linha_texto("2203", text("05/01/2006"), "NaN", "abc")}
        << 1 << QString() << false << QList<QStringList>({{"100.0000"}, {"-0.5000"}, {"<null>"}});
}

// The message column holds the bare text for error boxes. One case expects a plain box and gives
// the full event instead, which the check recognises by its "mensagem " beginning.
void TestImportacao::values_both_databases_refuse()
{
    QFETCH(std::vector<Linha>, rows);
    QFETCH(int, separador);
    QFETCH(QString, message);
    QFETCH(bool, at_the_period);
    QFETCH(QList<QStringList>, valores);
    write_source({chamadas_texto(rows)});
    parametros_importacao p = params();
    p.separador_decimal = separador;
    // This case needs a changed input and not a changed source row, so it is picked out by its
    // name. The name here and in the data function have to stay equal.
    if (QTest::currentDataTag() == QLatin1String("null start given 31/02/2006"))
        p.data_inicio_nula = "31/02/2006";
    Janela janela;
    run(p, janela);
    if (message.isEmpty()) {
        QCOMPARE(janela.mensagens(), QStringList());
        // Three values for four rows: 1e2 becomes 100, -.5 becomes -0.5 and an empty cost becomes
        // null. The fourth record has the cost NaN but also an unreadable duration, so it is left
        // out and its cost does not stop the run.
        QCOMPARE(db_->rows("select valor_cdr::text from cdrs order by codigo"), valores);
        return;
    }
    QCOMPARE(janela.mensagens(),
             QStringList(
                 {message.startsWith("mensagem ") ? message : "mensagem erro [Erro] " + message}));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    // Nothing was written at all, as opposed to written and removed: the starting tariff is alone
    // and the log has no insert.
    if (at_the_period) {
        QCOMPARE(db_->sql("select count(*) from tarifacao").toInt(), 1);
        QCOMPARE(statement_log().filter(QRegularExpression("^insert ")), QStringList());
    }
}

void TestImportacao::source_values_in_the_run_log_and_the_database()
{
    grava_ini("debugar", "0", "quorvel.ini");
    // A line break followed by text that looks like a log line of its own. Written to the log
    // unescaped, it would appear as a second, false entry.
    const QString forged = QString::fromUtf8("22\r\nRamal 9 forjado");
    const QString emoji = QString::fromUtf8("23\\\xF0\x9F\x98\x80"); // a backslash and an emoji
    // The emoji and the digits after it are separate literals, because a hexadecimal escape takes
    // in all the hex digits that follow and would swallow 4133.
    write_source({chamadas({
        {text("4133"), forged, date(2006, 1, 5), text("14:05:09"), text("90"), jet4_currency("1")},
        linha("2200", date(2006, 1, 5), "9\t0"), // left out for its duration
        {text("\xF0\x9F\x98\x80"
              "4133"),
         emoji, date(2006, 1, 6), text("14:05:09"), text("90"), jet4_currency("1")},
    })});
    Janela janela;
    run(janela);
    QCOMPARE(janela.mensagens(), QStringList());

    // Every line is one of the program's own; the source values are shown escaped.
    QCOMPARE(run_log().mid(1),
             QStringList({"Ramal 22\\r\\nRamal9forjado não está cadastrado.\r",
                          "Registro 2 não importado: duração inválida (9\\t0).",
                          "Ramal 23\\\\\\u{1f600} não está cadastrado.\r",
                          "Importação concluída: 2 registros importados, 1 não importado, 2 "
                          "ramais não cadastrados."}));
    QFile log(folder_->filePath("log.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Counts raw line feeds, so a break hidden within an entry would be noticed here: one for the
    // header, three for the records and one for the summary.
    QCOMPARE(log.readAll().count('\n'), 5);

    // The database keeps the values as the source holds them, the emoji included.
    QCOMPARE(db_->rows("select numero_b, rml_numero_a from cdrs order by codigo"),
             QList<QStringList>({{"4133", "22\r\nRamal9forjado"},
                                 {QString::fromUtf8("\xF0\x9F\x98\x80"
                                                    "4133"),
                                  emoji}}));
}

void TestImportacao::connection_lost_at_a_record()
{
    write_source({chamadas(twelve_records())});
    Janela janela;
    janela.a_cada_passe = [this](int passe) {
        // Pass 3 comes before record 2 is sent. The query ends all other sessions on the scratch
        // database and leaves out its own, which it needs in order to answer.
        if (passe == 3) // "Inicializando...", record 1, record 2: the run's backend ends
            db_->sql("select count(pg_terminate_backend(pid)) from pg_stat_activity where datname "
                     "= current_database() and pid <> pg_backend_pid()");
    };
    // One record at a time, so the break falls at record 2 exactly: pipelined, record 1's
    // answers may still be on their way when the backend ends, and the break is then its.
    run(params(), janela, one_record_at_a_time());
    // The record named is the one being sent when the break was noticed, and the text tells the
    // operator what to check before giving the library's own words.
    QCOMPARE(janela.mensagens().size(), 1);
    QVERIFY2(janela.mensagens()[0].startsWith(
                 "mensagem erro [Erro] Não foi possível importar o registro 2 da origem (ramal "
                 "\"2301\", início \"06/01/2006 14:05:09\").\nA conexão com o banco de "
                 "faturamento se perdeu. Confira a rede e o servidor e importe de novo.\n"),
             qPrintable(janela.mensagens()[0]));
}

// Pins whole messages, including the hints about which field to correct. The setup names are
// matched in the test body, where each one changes the inputs or the source table.
void TestImportacao::messages_for_the_operator_data()
{
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QString>("setup");
    // %port stands for the test server's port, %user for its user, %mdb for the source file.
    QTest::addColumn<QString>("message");

    // Common beginning for logins that reached the server and were turned down, as opposed to the
    // next text, for servers or data sources that could not be reached. The library's own reason
    // follows on a new line.
    const QString refused = "O banco de faturamento recusou a conexão. Confira UserID, Pass e "
                            "Database.\nconnection to server at \"127.0.0.1\", port %port failed: ";
    const QString unreachable = "Não foi possível chegar ao banco de faturamento. Confira o campo "
                                "Database e a rede.\n";
    QTest::newRow("login refused")
        << false << "senha errada" << refused + "password authentication failed for user \"%user\"";
    QTest::newRow("login refused through ODBC")
        << false << "senha errada por ODBC"
        << refused + "password authentication failed for user \"%user\"";
    QTest::newRow("database missing")
        << false << "banco inexistente" << refused + "database \"nao_existe\" does not exist";
    QTest::newRow("server unreachable")
        << false << "servidor parado"
        << unreachable + "connection to server at \"127.0.0.1\", port 1 failed: Connection "
                         "refused\nIs the server running on that host and accepting TCP/IP "
                         "connections?";
    QTest::newRow("ODBC data source unknown")
        << false << "fonte ODBC inexistente"
        << unreachable + "[unixODBC][Driver Manager]Data source name not found and no default "
                         "driver specified";
    QTest::newRow("insert refused, without its SQL excerpt")
        << false << "custo enorme"
        << "Não foi possível importar o registro 1 da origem (ramal \"2200\", início \"05/01/2006 "
           "14:05:09\").\nO banco de faturamento recusou a inclusão do registro na tabela "
           "cdrs.\nvalue overflows numeric format";
    QTest::newRow("null column typed with a blank")
        << true << "ramal nulo"
        << "Não foi possível importar o registro 1 da origem (ramal \"nulo\", início \"05/01/2006 "
           "14:05:09\").\nO valor da coluna [Ramal Origem] é nulo num registro da origem.";
    QTest::newRow("impossible date as the source holds it")
        << true << "data impossível"
        << "Não foi possível importar o registro 1 da origem (ramal \"2200\", início \"31/02/2006 "
           "10:33:21\").\nA data \"31/02/2006\" é inválida: o mês 2 de 2006 não tem o dia 31.";
    QTest::newRow("empty field for null start dates")
        << true << "data nula sem substituta"
        << "Não foi possível importar o registro 1 da origem (ramal \"2200\", início "
           "\"14:05:09\").\nA data de início está vazia ou é nula na coluna \"Data\", e o campo de "
           "\"Ligações com data de início nula\" está vazio: escreva nele a data a usar nesses "
           "registros (dd/mm/aaaa).";
    QTest::newRow("table named as typed")
        << false << "tabela com colchetes"
        << "O período da conta não pode ser formado: a coluna \"Data\" da tabela \"Chamadas "
           "[Filial]\" não tem nenhuma data.";
    QTest::newRow("missing table, with the tables of the file")
        << false << "tabela inexistente"
        << "A tabela \"Ligações\" não existe no arquivo %mdb. Tabelas do arquivo: \"Chamadas\".";
    QTest::newRow("table field left empty")
        << false << "tabela vazia"
        << "O nome da tabela está vazio: escreva-o em \"Tabela onde estão registradas as "
           "ligações\". Tabelas do arquivo %mdb: \"Chamadas\".";
    QTest::newRow("bill header refused")
        << false << "tipo em dobro"
        << "O banco de faturamento recusou o cadastro da conta na tabela contas_telefonicas. "
           "Confira Vencimento, Descrição, Tipo e Cliente.\nmore than one row returned by a "
           "subquery used as an expression";
}

// Starts from inputs and a table that would load, then changes the one thing the case is about.
// The changes are made before the file is written, so those to the table reach the run.
void TestImportacao::messages_for_the_operator()
{
    QFETCH(bool, compact);
    QFETCH(QString, setup);
    QFETCH(QString, message);
    const auto server = test::billing_server();
    parametros_importacao p = compact ? compact_params() : params();
    Jet4Table table = chamadas({linha("2200", date(2006, 1, 5))});
    if (setup == "senha errada") {
        p.senha = "errada";
    } else if (setup == "senha errada por ODBC") {
        p.banco = server.odbc_dsn;
        p.senha = "errada";
    } else if (setup == "banco inexistente") {
        p.banco = test::postgres_banco("nao_existe");
    } else if (setup == "servidor parado") {
        p.banco = "postgresql://127.0.0.1:1/faturamento";
    } else if (setup == "fonte ODBC inexistente") {
        p.banco = "fonte_inexistente";
    } else if (setup == "custo enorme") {
        table = chamadas_texto({linha_texto("2200", text("05/01/2006"), "1e1000000")});
    } else if (setup == "ramal nulo") {
        table.columns[1].name = "Ramal Origem";
        table.rows[0][1] = null;
        p.coluna_ramal = "Ramal Origem";
    } else if (setup == "data impossível") {
        table = chamadas_texto({linha_texto("2200", text("31/02/2006"))});
        table.rows[0][3] = text("10:33:21");
    } else if (setup == "data nula sem substituta") {
        table.rows[0][2] = null;
        p.data_inicio_nula.clear();
    } else if (setup == "tabela com colchetes") {
        table.name = "Chamadas [Filial]";
        table.rows[0][2] = null;
        p.tabela = "Chamadas [Filial]";
    } else if (setup == "tabela inexistente") {
        p.tabela = "Ligações";
    } else if (setup == "tabela vazia") {
        p.tabela.clear();
    } else if (setup == "tipo em dobro") {
        // A second type with the same description: the header's insert looks the type up by its
        // description in a subquery, which then gives two rows and is refused.
        db_->sql("insert into CONTA_TELEFONICA_TIPOS (codigo, descricao) values (99, 'Fixo')");
    }
    write_source({table});
    Janela janela;
    if (compact)
        run_compact(p, janela);
    else
        run(p, janela);
    // These values are known only at run time, so the data holds placeholders. They are replaced
    // in the test's own copy of the message.
    message.replace("%port", QString::number(server.port))
        .replace("%user", server.user)
        .replace("%mdb", mdb_);
    QCOMPARE(janela.mensagens(), QStringList({"mensagem erro [Erro] " + message}));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
}

// The refused record is placed at the first, inside, on the last place of, just past and well
// after the window of 256. An error in counting records in flight would be likely to show at one
// of these.
void TestImportacao::pipelined_run_equals_one_at_a_time_data()
{
    QTest::addColumn<std::vector<Linha>>("rows");
    QTest::addColumn<int>("refused"); // the record whose insert the database refuses; 0: none
    QTest::addColumn<QStringList>("unregistered_lines");
    QTest::addColumn<int>("loaded");

    QTest::newRow("failure at the first record")
        << distinct_extensions() << 1 << QStringList() << 0;
    QTest::newRow("failure inside the window")
        << distinct_extensions() << 100 << QStringList() << 0;
    QTest::newRow("failure at the window's last record")
        << distinct_extensions() << 256 << QStringList() << 0;
    QTest::newRow("failure just past the window")
        << distinct_extensions() << 257 << QStringList() << 0;
    QTest::newRow("failure at the last record")
        << distinct_extensions() << 300 << QStringList() << 0;
    QTest::newRow("unregistered stretch across the window's edge")
        << unregistered_stretch_across_the_edge() << 0
        << QStringList({"Ramal 2201 não está cadastrado.\r"}) << 300;
    QTest::newRow("NULO and bad durations inside the window")
        << left_out_inside_the_window() << 0 << QStringList() << 294;
    // What is drained after the failure holds a record that sent nothing: draining must not
    // wait for an answer to it.
    std::vector<Linha> left_out_behind_the_failure = distinct_extensions();
    // Record 3 loses its called number and is ignored, while record 2 is the one refused. When the
    // failure arrives, the queue behind it contains an entry for which no answer will come.
    left_out_behind_the_failure[2][0] = null;
    QTest::newRow("failure with a left-out record in flight behind it")
        << left_out_behind_the_failure << 2 << QStringList() << 0;
}

// The pipelined record loop against the loop of one statement at a time (what every ODBC
// connection runs) on the same file: the same rows, logs, progress and messages; after a
// failure, the statement log holds the inserts sent past the failing record besides.
void TestImportacao::pipelined_run_equals_one_at_a_time()
{
    // The run of one statement at a time is the reference and goes first, on a database of its
    // own. Its trace is taken and the logs removed before the pipelined run uses the same folder,
    // source file and inputs.
    QFETCH(std::vector<Linha>, rows);
    QFETCH(int, refused);
    QFETCH(QStringList, unregistered_lines);
    QFETCH(int, loaded);
    write_source({chamadas(rows)});
    const QString refused_ramal = QString::number(10000 + refused);
    parametros_importacao p = params();
    // Makes the null called numbers in the data lead to left-out records in both runs, where
    // otherwise they would be stored as NULO.
    p.importar_numero_b_nulo = false;

    ScratchDatabase reference_db;
    if (refused)
        refuse_insert_of(reference_db, refused_ramal);
    edicao one_at_a_time = edicao_completa();
    one_at_a_time.registros_em_voo = 0;
    parametros_importacao reference_p = p;
    reference_p.banco = reference_db.banco();
    Janela reference_window;
    run(reference_p, reference_window, one_at_a_time);
    const Rastro reference = rastro(reference_window, reference_db, folder_->path());

    if (refused)
        refuse_insert_of(*db_, refused_ramal);
    Janela janela;
    run(p, janela);
    Rastro pipelined = rastro(janela, *db_, folder_->path());

    // The same message but for the count of rows removed: the pipelined run also removes the
    // records it had sent past the failing one.
    static const QRegularExpression removed_note(
        "\n\n(Os [0-9.]+ registros já gravados foram removidos\\.|O registro já gravado foi "
        "removido\\.) A conta cadastrada por esta importação também foi removida\\.$");
    // Strips the count of removed rows before comparing. It depends on how many records had been
    // stored, which legitimately differs between the two ways of sending.
    const auto without_note = [](QStringList boxes) {
        for (QString& box : boxes)
            box.remove(removed_note);
        return boxes;
    };
    QCOMPARE(without_note(pipelined.mensagens), without_note(reference.mensagens));
    // With one statement at a time the count is exact: a failure at record 100 removes 99. The
    // number is formatted in the Brazilian way, and a single record has a wording of its own.
    if (refused > 1)
        QVERIFY2(reference.mensagens.join("").contains(
                     refused == 2 ? QString("\n\nO registro já gravado foi removido.")
                                  : QString("\n\nOs %1 registros já gravados foram removidos.")
                                        .arg(QLocale(QLocale::Portuguese, QLocale::Brazil)
                                                 .toString(refused - 1))),
                 qPrintable(reference.mensagens.join("")));
    QCOMPARE(without_note(pipelined.status), without_note(reference.status));
    QCOMPARE(pipelined.log_txt, reference.log_txt);
    QCOMPARE(pipelined.cdrs, reference.cdrs);
    QCOMPARE(pipelined.contas, reference.contas);
    // The loop did run ahead: the first progress shows once the window is full.
    QCOMPARE(reference.passes_before_first_progress, 2); // "Inicializando...", record 1
    // One pass for "Inicializando..." and one for each of the 256 records that fit in the window,
    // all before the first progress shows.
    QVERIFY2(pipelined.passes_before_first_progress >= 1 + 256,
             qPrintable(QString::number(pipelined.passes_before_first_progress)));

    const auto is_insert = [](const QString& entry) {
        return entry.startsWith("insert into cdrs");
    };
    if (refused) {
        // The refused record is the one named, however many were sent after it, with the
        // database's own reason.
        QCOMPARE(pipelined.mensagens.size(), 1);
        const QString named =
            QStringLiteral("mensagem erro [Erro] Não foi possível importar o registro %1 da origem "
                           "(ramal \"%2\", início \"%3 14:05:09\").\nO banco de faturamento "
                           "recusou a inclusão do registro na tabela cdrs.\n")
                .arg(refused)
                .arg(refused_ramal,
                     QDate(2006, 1, 1 + refused % 28).toString(QStringLiteral("dd/MM/yyyy")));
        QVERIFY2(pipelined.mensagens[0].startsWith(named) &&
                     pipelined.mensagens[0].contains("registro recusado"),
                 qPrintable(pipelined.mensagens[0]));
        // Progress stops at the record before the refused one. With the first record refused there
        // is no such line, hence the alternative.
        QVERIFY(pipelined.status.contains(
                    QStringLiteral("status Importado registro %1 de 300").arg(refused - 1)) ||
                refused == 1);
        QVERIFY(!pipelined.status.contains(
            QStringLiteral("status Importado registro %1 de 300").arg(refused)));
        QCOMPARE(pipelined.cdrs, QList<QStringList>());
        // Header, one line for each record up to the refused one, none after it, and the
        // line of the undoing.
        QCOMPARE(pipelined.log_txt.size(), 1 + refused + 1);
        // The inserts sent past the refused record, within the window, and nothing else.
        const qsizetype first_extra = [&] {
            int inserts = 0;
            for (qsizetype i = 0; i < pipelined.log_sql.size(); ++i)
                if (is_insert(pipelined.log_sql[i]) && ++inserts > refused)
                    return i;
            return pipelined.log_sql.size();
        }();
        const qsizetype extra = std::count_if(pipelined.log_sql.begin() + first_extra,
                                              pipelined.log_sql.end(), is_insert);
        // The window limits how far ahead the loop gets, and the end of the file can limit it
        // further: a refusal at record 1 leaves 256 extra inserts, at 100 it leaves 200, at 256 it
        // leaves 44 and at 300 none.
        QCOMPARE(extra, std::min<qsizetype>(256, 300 - refused));
        // Cuts out the extra inserts in one block. What is left, the two deletes included, has to
        // match the reference log entry by entry.
        pipelined.log_sql.remove(first_extra, extra);
    } else {
        QCOMPARE(pipelined.mensagens, QStringList());
        QCOMPARE(pipelined.cdrs.size(), qsizetype(loaded));
        QCOMPARE(pipelined.log_txt.filter("Ramal "), unregistered_lines);
    }
    QCOMPARE(pipelined.log_sql, reference.log_sql);
}

// The run's backend is terminated while records are on their way: the run ends by undoing,
// with the database's reason, and the window is given back.
void TestImportacao::backend_killed_inside_the_pipeline()
{
    write_source({chamadas(distinct_extensions())});
    Janela janela;
    // The hundredth pass falls well within the first window, so the connection breaks with many
    // records sent and no answer read.
    janela.a_cada_passe = [this](int passes) {
        if (passes == 100)
            test::terminate_backends(db_->name());
    };
    run(janela);
    QCOMPARE(janela.mensagens().size(), 1);
    // Matched on a part of the word, since the library may report the termination in more than one
    // form.
    QVERIFY2(janela.mensagens()[0].startsWith("mensagem erro [Erro] ") &&
                 janela.mensagens()[0].contains("terminat"),
             qPrintable(janela.mensagens()[0]));
    QCOMPARE(janela.eventos.mid(janela.eventos.size() - 2), QStringList({"status ", "habilita"}));
    // No run-log line for a record whose answers never came (99 were sent before), and the
    // undoing's line last.
    QVERIFY(run_log().filter(QRegularExpression("^Ramal ")).size() <= 99);
    QVERIFY2(run_log().last().startsWith("Importação desfeita: "), qPrintable(run_log().last()));
    // Undone over a new connection: the records sent past the break and the bill header too.
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
}

// The compact edition: no bill header, checks 1 to 10, its own order of steps, no substitute
// for a null extension or start time, and the cost sent as an exact decimal.

parametros_importacao TestImportacao::compact_params() const
{
    // Starts from the full inputs and takes out those the compact window lacks. With these fields
    // empty a run of the full edition would stop at its checks, so a compact run that gets through
    // shows that it does not ask for them.
    parametros_importacao p = params();
    // Inputs the compact window does not have.
    p.separador_decimal = -1;
    p.tipo_conta = {};
    p.cliente = {};
    p.vencimento.clear();
    p.descricao_conta.clear();
    return p;
}

// The same clock and waits as run(), with the other edition. Everything that differs between the
// two comes from the edition value.
void TestImportacao::run_compact(const parametros_importacao& p, Janela& janela)
{
    executa_importacao(
        p, edicao_compacta(), janela.operacoes(), [] { return press; }, nullptr, short_waits);
}

namespace {

// A source table whose cost column holds text, as carriers' files often do.
Jet4Table chamadas_custo_texto(std::vector<Linha> rows)
{
    // Dates keep their Date/Time type, unlike in chamadas_texto(); only the cost is text. This
    // keeps the cost tests clear of date parsing.
    Jet4Table table = chamadas(std::move(rows));
    table.columns[5].type = Jet4Type::Text;
    return table;
}

// All calls share day, time and duration, so the extension decides the order and the cost is what
// varies.
Linha com_custo(const char* ramal, Jet4Value custo, Jet4Value numero_b = text("4133"))
{
    return {numero_b, text(ramal), date(2006, 1, 5), text("14:05:09"), text("90"), custo};
}

} // namespace

// Two records, one of them without a start date and with an unregistered extension. The bill
// inserted beforehand would make the full edition ask, while this window has no answers queued.
void TestImportacao::compact_run()
{
    // A bill of that period exists: the compact edition neither asks nor adds one.
    db_->sql("insert into contas_telefonicas (codigo, operadora, data_inicio, data_fim) values "
             "(7, 1, '2006-01-05', '2006-01-05')");
    write_source({chamadas({
        linha("2200", date(2006, 1, 5)),
        {text("4134"), text("2201"), null, text("9:05:00"), text("60"), jet4_currency("2.25")},
    })});
    Janela janela;
    run_compact(compact_params(), janela);

    // The first record carries the tag's reservation and waits for its answer; the others
    // travel pipelined.
    QCOMPARE(janela.eventos,
             QStringList({"status Inicializando...", "eventos", "desabilita", "eventos",
                          "status Importado registro 1 de 2", "eventos",
                          "status Importado registro 2 de 2",
                          "status Importação concluída: 2 registros importados, 0 não importados, "
                          "1 ramal não cadastrado.",
                          "habilita"}));
    QCOMPARE(db_->rows("select numero_b, rml_numero_a, to_char(data_inicio, 'DD/MM/YYYY "
                       "HH24:MI:SS'), valor_cdr::text, rml_ult_compartilhamento from cdrs order "
                       "by codigo"),
             QList<QStringList>({{"4133", "2200", "05/01/2006 14:05:09", "1.5000", "<null>"},
                                 {"4134", "2201", "05/02/2006 09:05:00", "2.2500", "<null>"}}));
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 1);
    const QStringList statements = statement_log();
    // Shorter than the full edition's list: the period, the question and the bill header are
    // missing, and the work starts with the tariff. Completion is the same update on the tag.
    const QStringList beginnings{
        header,
        "insert into tarifacao (",
        "insert into tipos_ligacao_teste (",
        "select count(*) from [Chamadas]",
        "select\riif([NumeroB] = ''",
        "insert into cdrs (",
        "insert into cdrs (",
        "update cdrs set RML_ULT_COMPARTILHAMENTO=null where RML_ULT_COMPARTILHAMENTO='" + tag +
            "'",
    };
    QCOMPARE(statements.size(), beginnings.size());
    for (qsizetype i = 0; i < beginnings.size(); ++i)
        QVERIFY2(statements[i].startsWith(beginnings[i]), qPrintable(statements[i]));
    // The record query has no substitute for the extension and the start time.
    QVERIFY2(statements[4].contains("\r[Ramal],\r") && statements[4].contains("\r[Hora],\r"),
             qPrintable(statements[4]));
    // The cost is handed over as a numeric value by an explicit cast, so the stored amount does
    // not depend on how a text would be converted on the way.
    QVERIFY(statements[5].contains("cast(? as numeric), '31'"));
    QCOMPARE(run_log().last(), "Importação concluída: 2 registros importados, 0 não importados, "
                               "1 ramal não cadastrado.");
}

// Type, client and separator are empty as well in these inputs, yet the box names the operator
// alone. The full edition would list all missing choices.
void TestImportacao::compact_checks_stop_at_the_operator()
{
    parametros_importacao p = compact_params();
    p.descricao_operadora = {};
    Janela janela;
    run_compact(p, janela);
    QCOMPARE(janela.eventos, QStringList({"listas", "mensagem ok [] Selecione a operadora"}));
}

// The null start time is at the third place and leaves two stored records to remove, while the
// null extension sorts to the front and leaves none. That is why just one of the messages ends
// with the note about removed records.
void TestImportacao::compact_nulls_without_substitute_data()
{
    QTest::addColumn<Linha>("bad");
    QTest::addColumn<QString>("message");
    QTest::newRow("extension") << Linha{text("4133"),     null,       date(2006, 1, 6),
                                        text("10:00:00"), text("90"), jet4_currency("1")}
                               << "Não foi possível importar o registro 1 da origem (ramal "
                                  "\"nulo\", início \"06/01/2006 10:00:00\").\nO valor da coluna "
                                  "[Ramal] é nulo num registro da origem.";
    QTest::newRow("start time") << Linha{text("4133"), text("2300"), date(2006, 1, 6),
                                         null,         text("90"),   jet4_currency("1")}
                                << "Não foi possível importar o registro 3 da origem (ramal "
                                   "\"2300\", início \"06/01/2006 nulo\").\nO valor da coluna "
                                   "[Hora] é nulo num registro da origem.\n\nOs 2 registros já "
                                   "gravados foram removidos.";
}

void TestImportacao::compact_nulls_without_substitute()
{
    QFETCH(Linha, bad);
    QFETCH(QString, message);
    // Sorted by extension, the bad record comes after two good ones (a null sorts first, so
    // the null extension is the first record).
    write_source(
        {chamadas({linha("2200", date(2006, 1, 5)), linha("2202", date(2006, 1, 5)), bad})});
    Janela janela;
    run_compact(compact_params(), janela);
    // The box names the null value as "nulo" in the place where the extension or time would stand,
    // so the operator can find the row in the source.
    QCOMPARE(janela.mensagens(), QStringList({"mensagem erro [Erro] " + message}));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(
        db_->sql("select count(*) from tipos_ligacao_teste where descricao = '" + tipo_nome + "'")
            .toInt(),
        1);
    // One delete ends the log. There is none for contas_telefonicas, because this edition writes
    // no bill header.
    QCOMPARE(statement_log().last(),
             "delete from cdrs where RML_ULT_COMPARTILHAMENTO='" + tag + "'");
}

// The accepted forms show the rule: a comma is the decimal sign and points before it group
// thousands, so "1.234,5" is 1234.5, while a point without a comma is decimal, so "12.34" stays
// 12.34. A leading R$ and outer blanks are dropped. Texts without digits and exponents are
// refused.
void TestImportacao::compact_cost_data()
{
    QTest::addColumn<Jet4Value>("custo");
    QTest::addColumn<QString>("stored"); // empty: the run is undone
    QTest::newRow("12,34") << text("12,34") << "12.3400";
    QTest::newRow("12.34") << text("12.34") << "12.3400";
    QTest::newRow("R$ 1,50") << text("R$ 1,50") << "1.5000";
    QTest::newRow("7") << text("7") << "7.0000";
    QTest::newRow("999,99") << text("999,99") << "999.9900";
    QTest::newRow("1.000,00") << text("1.000,00") << "1000.0000";
    QTest::newRow("1.234,5") << text("1.234,5") << "1234.5000";
    QTest::newRow("-0,25") << text(" -0,25 ") << "-0.2500";
    QTest::newRow("abc") << text("abc") << "";
    QTest::newRow("empty") << text("") << "";
    QTest::newRow("R$ alone") << text("R$") << "";
    QTest::newRow("comma alone") << text(",") << "";
    QTest::newRow("exponent") << text("1e3") << "";
}

void TestImportacao::compact_cost()
{
    QFETCH(Jet4Value, custo);
    QFETCH(QString, stored);
    // An unregistered extension: its check comes before the cost is read as a number.
    write_source({chamadas_custo_texto({com_custo("2201", custo)})});
    // The desktop's regional settings have no say.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    Janela janela;
    run_compact(compact_params(), janela);
    // Reset before the first check, since a failing check returns and would leave the changed
    // default in force for the tests that follow.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(run_log().value(1), "Ramal 2201 não está cadastrado.\r");
    // An empty expected value marks a cost that has to be refused. The box then names the record
    // and quotes the cost, and nothing stays in the table.
    if (stored.isEmpty()) {
        QCOMPARE(janela.mensagens().size(), 1);
        QVERIFY2(janela.mensagens()[0].startsWith(
                     "mensagem erro [Erro] Não foi possível importar o registro 1 da origem "
                     "(ramal \"2201\", início \"05/01/2006 14:05:09\").\nO custo \""),
                 qPrintable(janela.mensagens()[0]));
        QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    } else {
        QCOMPARE(janela.mensagens(), QStringList());
        QCOMPARE(db_->rows("select valor_cdr::text from cdrs"), QList<QStringList>({{stored}}));
    }
}

// Three runs, each failing at another stage, to pin what has already been done by then. They share
// one database and one log folder, so the later checks look at the last log entry and not at the
// number of entries.
void TestImportacao::compact_order_of_steps()
{
    write_source({chamadas_custo_texto({com_custo("2200", text("1,50")),
                                        // Not sent under "Ignorar", yet its cost is read.
                                        com_custo("2201", text(""), null)})});
    parametros_importacao p = compact_params();
    p.importar_numero_b_nulo = false;
    Janela empty_cost;
    run_compact(p, empty_cost);
    // The second record would be ignored for its missing number, but its empty cost is read first
    // and stops the run. One record had been stored and is removed again.
    QCOMPARE(empty_cost.mensagens(),
             QStringList({"mensagem erro [Erro] Não foi possível importar o registro 2 da origem "
                          "(ramal \"2201\", início \"05/01/2006 14:05:09\").\nO custo \"\" não "
                          "é um número.\n\nO registro já gravado foi removido."}));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);

    // The billing database cannot be opened: "Importar", disabled already, is enabled again.
    p = compact_params();
    p.senha = "errada";
    Janela refused;
    run_compact(p, refused);
    QCOMPARE(refused.eventos.size(), 6);
    // The compact edition disables the button before it connects, so a refused login has to give
    // it back. In wrong_password() the same failure comes before the disabling.
    QCOMPARE(refused.eventos.mid(0, 3),
             QStringList({"status Inicializando...", "eventos", "desabilita"}));
    QVERIFY(refused.eventos[3].startsWith("mensagem erro [Erro] "));
    QCOMPARE(refused.eventos.mid(4), QStringList({"status ", "habilita"}));

    // The source file cannot be opened: the call type is registered by then, and stays.
    db_->sql("delete from tipos_ligacao_teste");
    p = compact_params();
    p.caminho_mdb = folder_->filePath("nao_existe.mdb");
    Janela no_file;
    run_compact(p, no_file);
    QCOMPARE(no_file.mensagens().size(), 1);
    // Counted after a failed run: the call type is written before the source file is opened and is
    // left in place, ready for the next attempt.
    QCOMPARE(
        db_->sql("select count(*) from tipos_ligacao_teste where descricao = '" + tipo_nome + "'")
            .toInt(),
        1);
    // Nothing carries the tag yet, so no delete is sent.
    QVERIFY(statement_log().last().startsWith("insert into tipos_ligacao_teste"));
    QCOMPARE(no_file.eventos.last(), "habilita");
}

namespace {

// The child of the tests that kill a run: a run of the full edition that, as record k is
// shown, says so on its output and then waits to be killed or, when `goes_on`, goes on.
int run_until_killed(const QString& folder, const QString& banco, const QString& mdb, int k,
                     bool goes_on)
{
    // The child is a fresh process without the fixture, so it has to be told the folder in which
    // to write its logs and journal. The parent reads them there after the kill.
    set_program_folder(folder);
    Janela janela;
    janela.ao_status = [k, goes_on](const QString& texto) {
        if (texto != QString("Importado registro %1 de 12").arg(k))
            return;
        // The parent waits for this line on a pipe, where output is buffered. Without the flush
        // the line would stay in the child and the parent would wait until its timeout.
        std::fputs("at record\n", stdout);
        std::fflush(stdout);
        // Keeps the run at record k until the signal arrives. With goes_on the loop is skipped and
        // the run heads for its completion while the parent counts the time.
        while (!goes_on)
            QThread::sleep(1);
    };
    // One record at a time, so exactly k records are stored when the line is printed. The default
    // waits apply, as the child passes none.
    executa_importacao(run_params(banco, mdb), one_record_at_a_time(), janela.operacoes(),
                       [] { return press; });
    return 1; // not killed
}

} // namespace

// A kill leaves no chance for undoing, so recovery rests on what was written before it: the
// journal in the folder and the tag on the rows. The test goes through two later starts, one with
// a wrong and one with the right password.
void TestImportacao::run_killed_then_the_next_start()
{
    write_source({chamadas(twelve_records())});
    QProcess child;
    // Starts this very program with the arguments main() looks for. The last one is the record at
    // which the child stops.
    child.start(QCoreApplication::applicationFilePath(),
                {"--run-until-killed", folder_->path(), db_->banco(), mdb_, "7"});
    QVERIFY(child.waitForReadyRead(60000));
    QCOMPARE(child.readLine(), QByteArray("at record\n"));
    child.kill(); // SIGKILL
    QVERIFY(child.waitForFinished(10000));
    // Confirms that the child died from the signal. A run that ended by itself would have undone
    // or completed its work, and the checks below would be about something else.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // What the killed run left: its rows with its tag, named in the run log and the journal.
    QCOMPARE(db_->sql("select count(*) from cdrs where rml_ult_compartilhamento = '" + tag + "'")
                 .toInt(),
             7);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas where conta_route = '" + tag + "'")
                 .toInt(),
             1);
    QCOMPARE(run_log().first(), header);
    // The journal alone must be enough to find the run again: tag, database, user, edition and
    // time of the press are compared one by one with what the child was given.
    const std::vector<diario_importacao> found = importacoes_interrompidas();
    QCOMPARE(found.size(), size_t(1));
    QCOMPARE(found[0].marca, tag);
    QCOMPARE(found[0].banco, db_->banco());
    QCOMPARE(found[0].usuario, test::billing_server().user);
    QCOMPARE(found[0].edicao, "quorvel5");
    QCOMPARE(found[0].inicio, press);
    const QString journal = QString::fromLatin1([&] {
        QFile f(folder_->filePath(arquivo_diario(tag)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    // The journal lies on disk in the program folder, so the password has to be asked for again at
    // the next start and is not kept there.
    QVERIFY(!journal.contains(test::billing_server().password));

    QCOMPARE(found[0].arquivo, mdb_);

    // The next start: the password is asked (a wrong one first), then what the run left is
    // counted and the operator asked, in plain words first.
    QStringList passwords{"errada", test::billing_server().password};
    const auto ask_password = [&](const QString& usuario,
                                  const QString& banco) -> std::optional<QString> {
        // Refuses to answer when asked about another user or database. The offer would then end
        // without a box, and the checks on the messages would fail.
        if (usuario != test::billing_server().user || banco != db_->banco())
            return std::nullopt;
        return passwords.takeFirst();
    };
    const QString which = "A importação do arquivo " + mdb_ + " iniciada em 07/03/2007 às 14:05:09";
    const QString details = "Detalhes: marca de execução " + tag + ", banco " + db_->banco() +
                            ", usuário " + test::billing_server().user +
                            "; linhas na tabela cdrs (coluna RML_ULT_COMPARTILHAMENTO) e na "
                            "tabela contas_telefonicas (coluna CONTA_ROUTE).";
    Janela start;
    start.respostas = {true};
    oferece_desfazer_interrompidas(start.operacoes(), ask_password);
    QCOMPARE(start.mensagens().size(), 1);
    // The failed attempt shows an error and no question: the rows are counted before the operator
    // is asked, and counting needs the connection. The queued answer is not taken.
    QVERIFY2(start.mensagens()[0].startsWith("mensagem erro [Erro] Não foi possível desfazer a "
                                             "importação do arquivo " +
                                             mdb_ + " iniciada em 07/03/2007 às 14:05:09: ") &&
                 start.mensagens()[0].endsWith("Ela será oferecida de novo na próxima vez que o "
                                               "programa começar.\n\n" +
                                               details),
             qPrintable(start.mensagens()[0]));
    // The journal survives the failed attempt; it is what the offer at the next start depends on.
    QCOMPARE(importacoes_interrompidas().size(), size_t(1)); // offered again next time

    Janela next_start;
    next_start.respostas = {true};
    oferece_desfazer_interrompidas(next_start.operacoes(), ask_password);
    // The question names what would be removed, in numbers taken from the database: seven records
    // and the bill. The second box reports what was in fact removed.
    QCOMPARE(next_start.mensagens(),
             QStringList(
                 {"mensagem sim_nao [] " + which +
                      " foi interrompida antes do fim: desfazê-la remove os 7 registros "
                      "que ela gravou e a conta que ela cadastrou.\n\nDeseja desfazê-la "
                      "agora?\n\n" +
                      details,
                  "mensagem ok [] " + which + " foi desfeita: 7 registros e 1 conta removidos."}));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    QVERIFY(importacoes_interrompidas().empty());
    QCOMPARE(run_log().last(), "Importação interrompida aos 07/03/2007 14:05:09 (marca de "
                               "execução " +
                                   tag +
                                   ") desfeita: 7 registros excluídos da tabela cdrs e 1 da "
                                   "tabela contas_telefonicas.");
}

// Killed while its completion update is on its way: the update still takes effect in the
// server, so the run is complete, and the next start must not undo it nor delete its bill.
void TestImportacao::run_killed_during_its_completion()
{
    write_source({chamadas(twelve_records())});
    // Holds the completion update for three seconds within its own statement. The kill falls in
    // that time, when the server is at work and the client is gone.
    db_->sql("create function conclusao_lenta() returns trigger language plpgsql as $$ begin "
             "perform pg_sleep(3); return null; end $$");
    db_->sql("create trigger conclusao_lenta after update on cdrs for each statement execute "
             "function conclusao_lenta()");
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--run-on-after-record", folder_->path(), db_->banco(), mdb_, "12"});
    QVERIFY(child.waitForReadyRead(60000));
    QCOMPARE(child.readLine(), QByteArray("at record\n"));
    // One second into the three: late enough for the update to have been sent, early enough for it
    // not to have ended.
    QThread::msleep(1000); // the completion update is waiting in its trigger
    child.kill();          // SIGKILL
    QVERIFY(child.waitForFinished(10000));
    // The server finishes the statement without its client, so the untagged rows appear after a
    // delay. The check is repeated for up to ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(
        db_->sql("select count(*) from cdrs where rml_ult_compartilhamento is null").toInt(), 12,
        10000);
    const std::vector<diario_importacao> found = importacoes_interrompidas();
    QCOMPARE(found.size(), size_t(1));
    // The journal says that completion had begun. Its phase is written before the update is sent,
    // and this is what warns the next start that missing tags may mean success.
    QVERIFY(found[0].concluindo());

    Janela start;
    start.respostas = {true};
    oferece_desfazer_interrompidas(start.operacoes(),
                                   [](const QString&, const QString&) -> std::optional<QString> {
                                       return test::billing_server().password;
                                   });
    // Nothing to undo: no question, only what was found.
    QCOMPARE(start.mensagens(),
             QStringList({"mensagem ok [] A importação do arquivo " + mdb_ +
                          " iniciada em 07/03/2007 às 14:05:09 já estava concluída: nada foi "
                          "removido. A conta continua cadastrada."}));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 12);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas where conta_route = '" + tag + "'")
                 .toInt(),
             1);
    QVERIFY(importacoes_interrompidas().empty());
    QCOMPARE(run_log().last(), "Importação iniciada aos 07/03/2007 14:05:09 (marca de execução " +
                                   tag + ") já estava concluída: nada foi excluído.");
}

// The wording for many, one and no records, with and without a bill, and for a journal without a
// file name. The compact edition's details name cdrs alone, because it does not write to the other
// table.
void TestImportacao::the_offer_of_an_interrupted_run_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("cdrs");
    QTest::addColumn<qint64>("contas");
    QTest::addColumn<QString>("offer");
    const QString both = "Detalhes: marca de execução 07032007140509, banco ORACLE_FAT, usuário "
                         "scott; linhas na tabela cdrs (coluna RML_ULT_COMPARTILHAMENTO) e na "
                         "tabela contas_telefonicas (coluna CONTA_ROUTE).";
    const QString cdrs_only = "Detalhes: marca de execução 07032007140509, banco ORACLE_FAT, "
                              "usuário scott; linhas na tabela cdrs (coluna "
                              "RML_ULT_COMPARTILHAMENTO).";
    const QString asked = ".\n\nDeseja desfazê-la agora?\n\n";
    QTest::newRow("full edition, thousands of records")
        << "quorvel5"
        << "/contas/chamadas.mdb" << qint64(23763) << qint64(1)
        << "A importação do arquivo /contas/chamadas.mdb iniciada em 07/03/2007 às 14:05:09 foi "
           "interrompida antes do fim: desfazê-la remove os 23.763 registros que ela gravou e a "
           "conta que ela cadastrou" +
               asked + both;
    QTest::newRow("compact edition: its own table only")
        << "quorvel"
        << "/contas/chamadas.mdb" << qint64(1) << qint64(0)
        << "A importação do arquivo /contas/chamadas.mdb iniciada em 07/03/2007 às 14:05:09 foi "
           "interrompida antes do fim: desfazê-la remove o registro que ela gravou" +
               asked + cdrs_only;
    QTest::newRow("only the bill header written")
        << "quorvel5"
        << "/contas/chamadas.mdb" << qint64(0) << qint64(1)
        << "A importação do arquivo /contas/chamadas.mdb iniciada em 07/03/2007 às 14:05:09 foi "
           "interrompida antes do fim: nenhum registro ficou gravado; desfazê-la remove a conta "
           "que ela cadastrou" +
               asked + both;
    QTest::newRow("a journal that names no file")
        << "quorvel5"
        << "" << qint64(0) << qint64(0)
        << "A importação iniciada em 07/03/2007 às 14:05:09 foi interrompida antes do fim: nada "
           "dela ficou gravado no banco de faturamento" +
               asked + both;
}

// Calls the text function directly with made-up counts, so no database is needed. The number 23763
// has to come out as 23.763.
void TestImportacao::the_offer_of_an_interrupted_run()
{
    QFETCH(QString, edition);
    QFETCH(QString, file);
    QFETCH(qint64, cdrs);
    QFETCH(qint64, contas);
    QFETCH(QString, offer);
    diario_importacao run;
    run.marca = "07032007140509";
    run.banco = "ORACLE_FAT";
    run.usuario = "scott";
    run.edicao = edition;
    run.inicio = QDateTime(QDate(2007, 3, 7), QTime(14, 5, 9));
    run.arquivo = file;
    resultado_recuperacao left;
    left.cdrs = cdrs;
    left.contas = contas;
    QCOMPARE(descricao_interrompida(run, left), offer);
}

// The operator cancels the password: nothing is counted or deleted, the run is offered again.
void TestImportacao::an_offer_without_its_password_leaves_the_run()
{
    // The journal is written by hand, as an interrupted run would have left it, with no rows
    // behind it in the database. The values go in by position: tag, database, user, edition and
    // time of the press.
    diario_importacao diario{tag, db_->banco(), test::billing_server().user, "quorvel5", press};
    diario.arquivo = mdb_;
    grava_diario(diario);
    Janela start;
    // An empty answer stands for a cancelled password box. No box follows and the journal stays,
    // so the operator can decide at another start.
    oferece_desfazer_interrompidas(start.operacoes(),
                                   [](const QString&, const QString&) { return std::nullopt; });
    QCOMPARE(start.mensagens(), QStringList());
    QCOMPARE(importacoes_interrompidas().size(), size_t(1));
}

// The limit of 1000 characters has to cut the right part. In the first run the single error is
// shortened; in the second the undoing's report follows, and the cut falls in the error before it.
void TestImportacao::message_boxes_stay_short()
{
    // A column name of 10,000 characters: the source query fails with it in its message.
    write_source({chamadas({linha("2200", date(2006, 1, 5))})});
    parametros_importacao p = params();
    // Ten thousand times the letter c with cedilla. No such column exists, so the name comes back
    // in the error text and makes it far longer than a box should be.
    p.coluna_custo = QString(10000, QChar(0x00e7));
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.mensagens().size(), 1);
    const QString box = janela.mensagens()[0].mid(QString("mensagem erro [Erro] ").size());
    // The recorder's prefix has been taken off, so this is the length of the box itself. The
    // ellipsis at the end counts towards the thousand.
    QCOMPARE(box.size(), 1000);
    QVERIFY(box.endsWith(QChar(0x2026)));
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);

    // The undoing fails too: what remains, and how to remove it, still shows whole.
    db_->sql("create function recusa_exclusao() returns trigger language plpgsql as $$ begin "
             "raise exception 'exclusão recusada'; end $$");
    db_->sql("create trigger recusa_exclusao before delete on contas_telefonicas for each row "
             "execute function recusa_exclusao()");
    Janela refused;
    run(p, refused);
    const QString both = refused.mensagens()[0].mid(QString("mensagem erro [Erro] ").size());
    QVERIFY2(both.size() <= 1000, qPrintable(QString::number(both.size())));
    // The ellipsis stands directly before the undoing's part: the shortening ended there, and the
    // statement for removing the header is complete at the end of the text.
    QVERIFY2(both.contains(QChar(0x2026) + QString("\n\nNão foi possível desfazer a importação: "
                                                   "exclusão recusada")),
             qPrintable(both));
    QVERIFY2(both.endsWith("delete from contas_telefonicas where CONTA_ROUTE='" + tag + "';"),
             qPrintable(both));
}

// An empty table writes nothing under the tag (the compact edition adds no bill header):
// when its completion is refused and so is every delete, nothing is left to report.
void TestImportacao::compact_empty_table_whose_undoing_fails()
{
    write_source({chamadas({})});
    db_->sql("create function recusa() returns trigger language plpgsql as $$ begin raise "
             "exception 'recusado'; end $$");
    // Statement triggers, since the table has no rows: they fire even when an update or delete
    // matches nothing. The completion is refused this way, and so would be the undoing.
    for (const char* statement : {"update", "delete"})
        db_->sql(QStringLiteral("create trigger recusa_%1 before %1 on cdrs for each statement "
                                "execute function recusa()")
                     .arg(statement));
    Janela janela;
    run_compact(compact_params(), janela);
    QCOMPARE(janela.mensagens().size(), 1);
    // The box holds the refusal alone. Speaking of a failed undoing would send the operator
    // looking for rows that do not exist.
    QVERIFY2(janela.mensagens()[0].startsWith("mensagem erro [Erro] recusado") &&
                 !janela.mensagens()[0].contains("desfazer"),
             qPrintable(janela.mensagens()[0]));
    // The log calls the run undone, which holds because nothing had been written under the tag.
    QCOMPARE(run_log().last(), "Importação desfeita: recusado");
}

int main(int argc, char* argv[])
{
    // Created before either branch, as the event loop, the child processes and the path of this
    // program all depend on it.
    QCoreApplication application(argc, argv);
    // Both child modes take five arguments after the program name: the option, the folder, the
    // database, the source file and the record number. Any other command line goes to Qt Test, so
    // its usual options keep working.
    const bool goes_on = argc == 6 && qstrcmp(argv[1], "--run-on-after-record") == 0;
    if (goes_on || (argc == 6 && qstrcmp(argv[1], "--run-until-killed") == 0))
        return run_until_killed(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                QString::fromLocal8Bit(argv[4]), std::atoi(argv[5]), goes_on);
    TestImportacao test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_importacao.moc"
