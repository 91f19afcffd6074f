#pragma once

// What the tests of the record loop share: the window played by a recorder, a program folder
// for each test function, the inputs of a run over the table Chamadas, and what a run leaves
// behind for comparing two runs.

#include "editions/edicao.h"
#include "import/importacao.h"
#include "jet4_writer/bill_table.h"
#include "jet4_writer/jet4_writer.h"
#include "profiles/ini_file.h"
#include "profiles/program_folder.h"
#include "support/billing_server.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quorvel::test {

inline const QDateTime press(QDate(2007, 3, 7), QTime(14, 5, 9));
inline const QString tag = QStringLiteral("07032007140509");

// Short waits, so that a lock or an unreachable server costs the suite little.
inline const tempos_execucao short_waits{
    std::chrono::milliseconds(1000), std::chrono::milliseconds(300), std::chrono::milliseconds(50)};

inline Jet4Value text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

inline Jet4Value date(int year, int month, int day, QTime time = QTime(0, 0))
{
    return jet4_date_time(QDate(year, month, day), time);
}

// Called number, extension, start date, start time, duration and cost (a text column).
inline Jet4Table chamadas(std::vector<Jet4Row> rows)
{
    return bill_table(std::move(rows), {.custo = Jet4Type::Text});
}

inline Jet4Row linha(const QString& ramal, Jet4Value data, const char* duracao = "90",
                     const char* custo = "1.5", Jet4Value numero_b = text("4133"))
{
    return {numero_b, ramal, data, text("14:05:09"), text(duracao), text(custo)};
}

// The window: records what the run asks of it, and answers Yes/No from a queue. A question
// the queue has no answer for fails the run, unless `resposta_sem_fila` says what to answer.
struct Janela
{
    QStringList eventos;
    std::deque<bool> respostas;
    std::optional<bool> resposta_sem_fila;
    int fechar_apos_eventos = -1; // the window is closed after this many passes over events
    int passes = 0;
    std::function<void(int passe)> a_cada_passe;   // what happens meanwhile, by pass over events
    std::function<void()> ao_perguntar;            // what happens while a question is open
    std::function<void(const QString&)> ao_status; // runs as the status line is set

    operacoes_janela operacoes()
    {
        operacoes_janela o;
        o.mostra_mensagem = [this](const QString& texto, tipo_mensagem tipo,
                                   const QString& titulo) {
            const char* kinds[] = {"ok", "sim_nao", "erro"};
            eventos << QStringLiteral("mensagem %1 [%2] %3")
                           .arg(QLatin1String(kinds[int(tipo)]), titulo, texto);
            if (tipo != tipo_mensagem::sim_nao)
                return true;
            if (ao_perguntar)
                ao_perguntar();
            if (respostas.empty()) {
                if (resposta_sem_fila)
                    return *resposta_sem_fila;
                throw std::logic_error("unexpected question");
            }
            const bool resposta = respostas.front();
            respostas.pop_front();
            return resposta;
        };
        o.define_status = [this](const QString& texto) {
            eventos << "status " + texto;
            if (ao_status)
                ao_status(texto);
        };
        o.habilita_importar = [this](bool sim) { eventos << (sim ? "habilita" : "desabilita"); };
        o.processa_eventos = [this] {
            ++passes;
            eventos << QStringLiteral("eventos");
            if (a_cada_passe)
                a_cada_passe(passes);
        };
        o.atualiza_listas = [this] { eventos << QStringLiteral("listas"); };
        o.fechamento_pedido = [this] {
            return fechar_apos_eventos >= 0 && passes >= fechar_apos_eventos;
        };
        return o;
    }

    QStringList mensagens() const { return eventos.filter(QRegularExpression("^mensagem ")); }
};

// A window that answers Yes to every question.
struct JanelaQueAceita : Janela
{
    JanelaQueAceita() { resposta_sem_fila = true; }
};

// Records each with an extension of its own that ramais does not hold.
inline std::vector<Jet4Row> distinct_extensions(int records)
{
    std::vector<Jet4Row> rows;
    for (int i = 1; i <= records; ++i)
        rows.push_back(linha(QString::number(10000 + i), date(2006, 1, 1 + i % 28)));
    return rows;
}

// The full edition sending one statement at a time: a fault made at record k then finds
// exactly k - 1 records loaded.
inline const edicao& one_record_at_a_time()
{
    static const edicao e = [] {
        edicao one = edicao_completa();
        one.registros_em_voo = 0;
        return one;
    }();
    return e;
}

// A program folder with quorvel.ini (statement log on, bills of type "Fatura") and the path
// of the source file in it, fresh for each test function.
class RunFolder
{
protected:
    void init()
    {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        set_program_folder(folder_->path());
        grava_ini("debugar", "1", "quorvel.ini");
        grava_ini("Conta_Fatura", "Fatura", "quorvel.ini");
        mdb_ = folder_->filePath("chamadas.mdb");
    }

    void cleanup()
    {
        set_program_folder({});
        folder_.reset();
    }

    std::unique_ptr<QTemporaryDir> folder_;
    QString mdb_;
};

// The inputs of a run of the full edition over the table Chamadas.
inline parametros_importacao run_params(const QString& banco, const QString& mdb)
{
    const auto server = billing_server();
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
    p.formato_duracao = 0;
    p.separador_decimal = 1;
    p.descricao_operadora = {0, "Operadora X"};
    p.tipo_conta = {0, "Fixo"};
    p.cliente = {1, "Prefeitura de São João"};
    p.vencimento = "10/02/2006";
    p.descricao_conta = "Conta de janeiro";
    p.data_inicio_nula = "05/02/2006";
    return p;
}

// The same with "Ignorar" chosen: records without a called number are left out.
inline parametros_importacao run_params_ignorando_nulos(const QString& banco, const QString& mdb)
{
    parametros_importacao p = run_params(banco, mdb);
    p.importar_numero_b_nulo = false;
    return p;
}

// The same parameters without the inputs the compact window does not have.
inline parametros_importacao compact_inputs(parametros_importacao p)
{
    p.separador_decimal = -1;
    p.tipo_conta = {};
    p.cliente = {};
    p.vencimento.clear();
    p.descricao_conta.clear();
    return p;
}

inline QStringList log_entries(const QString& folder, const QString& name)
{
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList entries = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
    entries.removeLast(); // after the last line end
    return entries;
}

// Makes the insert of the call record of one extension fail in the database.
inline void refuse_insert_of(const ScratchDatabase& db, const QString& ramal)
{
    db.sql("create function recusa_registro() returns trigger language plpgsql as $$ begin if "
           "new.rml_numero_a = '" +
           ramal + "' then raise exception 'registro recusado'; end if; return new; end $$");
    db.sql("create trigger recusa_registro before insert on cdrs for each row execute function "
           "recusa_registro()");
}

// What a run leaves behind, for comparing two runs of one file; the logs are taken away.
struct Rastro
{
    QStringList mensagens;
    QStringList status; // every window operation but the passes over events
    QStringList log_txt;
    QStringList log_sql;
    QList<QStringList> cdrs;
    QList<QStringList> contas;
    int passes_before_first_progress = 0;
};

inline Rastro rastro(const Janela& janela, const ScratchDatabase& db, const QString& folder)
{
    Rastro r;
    r.mensagens = janela.mensagens();
    r.status = janela.eventos;
    r.status.removeAll(QStringLiteral("eventos"));
    r.log_txt = log_entries(folder, "log.txt");
    r.log_sql = log_entries(folder, "log.sql");
    r.cdrs = db.rows("select to_jsonb(c)::text from cdrs c order by codigo");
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

// How many call records undoing said it removed ("Os 149 registros já gravados foram
// removidos."), 0 when it says none; and the texts with that number left out, for comparing
// a run that commits in groups (whose last group the server rolled back itself) with one
// that does not.
inline int removed_in(const QStringList& texts)
{
    static const QRegularExpression removed(
        QStringLiteral("Os ([0-9.]+) registros já gravados foram removidos"));
    for (const QString& text : texts)
        if (const auto match = removed.match(text); match.hasMatch())
            return match.captured(1).remove(QLatin1Char('.')).toInt();
    return 0;
}

inline QStringList without_removed_count(QStringList texts)
{
    static const QRegularExpression removed(
        QStringLiteral("Os [0-9.]+ registros já gravados foram removidos"));
    texts.replaceInStrings(removed, QStringLiteral("Os N registros já gravados foram removidos"));
    return texts;
}

// The statement log without the inserts past the `kept`-th: those a loop sends ahead of the
// record that failed.
inline QStringList inserts_up_to(QStringList log_sql, int kept)
{
    int inserts = 0;
    QStringList up_to;
    for (const QString& entry : log_sql)
        if (!entry.startsWith("insert into cdrs") || ++inserts <= kept)
            up_to << entry;
    return up_to;
}

// Checks that there are as many statements as `beginnings` and that each starts with its own,
// naming the first one that does not. False once a check has failed (the failure is recorded),
// so that the test stops before it reads a statement that is not there.
[[nodiscard]] inline bool statements_begin_with(const QStringList& statements,
                                                const QStringList& beginnings)
{
    const auto check = [&] {
        QCOMPARE(statements.size(), beginnings.size());
        for (qsizetype i = 0; i < beginnings.size(); ++i)
            QVERIFY2(statements[i].startsWith(beginnings[i]),
                     qPrintable(QStringLiteral("statement %1 does not start with \"%2\": %3")
                                    .arg(i)
                                    .arg(beginnings[i], statements[i])));
    };
    check();
    return !QTest::currentTestFailed();
}

} // namespace quorvel::test
