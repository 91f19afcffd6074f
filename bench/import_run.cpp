// bench_import_run: one whole import of a .mdb file into a billing database, headless, or the
// baseline that sends the same statements with the same values through Qt's own PostgreSQL
// driver without the import around them. Prints records, seconds, records per second and the
// peak memory (see import_run.sh).
//
//   bench_import_run import|import-log|per-record|baseline FILE.mdb BANCO USER   (password in
//   QUORVEL_BENCH_PASSWORD)
//
// import      the import run with the statement log off (pipelined on PostgreSQL; in batches
//             of arrays when BANCO is an ODBC data source)
// import-log  the same with the statement log on
// per-record  the import run sending one statement at a time and waiting for each answer
// baseline    bare QSqlQuery through QPSQL, as the program sent before libpq: the extension
//             count and the insert of every record, then the update of completion; only the
//             sending is timed, not the reading and normalising of the records
//
// QUORVEL_BENCH_POR_TRANSACAO=N sets registros_por_transacao of the run's quorvel.ini (records
// committed together; 1 when unset).

#include "database/connection.h"
#include "database/error.h"
#include "database/source/source_connection.h"
#include "editions/edicao.h"
#include "import/importacao.h"
#include "import/insere_cdr.h"
#include "import/normaliser.h"
#include "import/source_query.h"
#include "import/tipo_ligacao.h"
#include "profiles/ini_file.h"
#include "profiles/program_folder.h"
#include "run_parameters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>
#include <sys/resource.h>

using namespace quorvel;

namespace {

const QString marca = QStringLiteral("01122026120000");

parametros_importacao params(const QStringList& arguments)
{
    parametros_importacao p = bench_run_parameters(arguments[3], arguments[4]);
    p.caminho_mdb = arguments[2];
    p.tabela = QStringLiteral("Chamadas");
    p.coluna_numero_b = QStringLiteral("NumeroB");
    p.coluna_ramal = QStringLiteral("Ramal");
    p.coluna_data_inicio = QStringLiteral("Data");
    p.coluna_hora_inicio = QStringLiteral("Hora");
    p.coluna_duracao = QStringLiteral("Duracao");
    p.coluna_custo = QStringLiteral("Custo");
    p.data_inicio_nula = QStringLiteral("05/11/2026");
    return p;
}

// Every record's statements as the import would send them, one record at a time.
class Envios
{
public:
    explicit Envios(const parametros_importacao& p)
        : p_(p), contexto_(contexto_execucao(
                     Dialect{DatabaseKind::PostgreSQL}, p_,
                     nome_tipo_ligacao(QStringLiteral("Fatura"), p.descricao_operadora.texto),
                     marca, tratamento_custo::texto_com_separador))
    {
        origem_.open(p.caminho_mdb);
        linhas_ = origem_.execute(consulta_registros_origem(p));
    }

    // The next record's extension and insert; false after the last one.
    bool next(QString& ramal, cdr_montado& cdr)
    {
        if (linhas_.eof())
            return false;
        const registro_normalizado registro = normaliza_registro(linhas_, p_);
        ramal = registro.ramal;
        cdr = monta_cdr(contexto_, registro);
        linhas_.move_next();
        return true;
    }

private:
    const parametros_importacao& p_;
    contexto_cdr contexto_;
    SourceConnection origem_;
    Recordset linhas_;
};

double import_run(const parametros_importacao& p, const edicao& e, bool log_sql, qint64& records)
{
    QTemporaryDir folder;
    set_program_folder(folder.path());
    grava_ini(QStringLiteral("debugar"), log_sql ? QStringLiteral("1") : QStringLiteral("0"),
              QStringLiteral("quorvel.ini"));
    grava_ini(QStringLiteral("Conta_Fatura"), QStringLiteral("Fatura"),
              QStringLiteral("quorvel.ini"));
    grava_ini(QStringLiteral("registros_por_transacao"),
              qEnvironmentVariable("QUORVEL_BENCH_POR_TRANSACAO"), QStringLiteral("quorvel.ini"));
    QString failure;
    operacoes_janela janela;
    janela.mostra_mensagem = [&failure](const QString& texto, tipo_mensagem tipo, const QString&) {
        if (tipo == tipo_mensagem::erro_critico)
            failure = texto;
        return true;
    };
    QElapsedTimer clock;
    qint64 first_record = 0;
    qint64 last_record = 0;
    janela.define_status = [&](const QString& texto) {
        if (texto.startsWith(QLatin1String("Importado registro "))) {
            last_record = clock.nsecsElapsed();
            if (!first_record)
                first_record = last_record;
        }
    };
    clock.start();
    executa_importacao(p, e, janela, hora_local);
    const qint64 end = clock.nsecsElapsed();
    const double seconds = end / 1e9;
    QTextStream(stdout) << "    up to the first record "
                        << QString::number(first_record / 1e9, 'f', 2) << " s, records "
                        << QString::number((last_record - first_record) / 1e9, 'f', 2)
                        << " s, completion " << QString::number((end - last_record) / 1e9, 'f', 2)
                        << " s\n";
    if (!failure.isEmpty())
        throw Error(failure);
    Connection check;
    check.open(credenciais_de(p));
    records =
        qint64(as_double(check.execute(QStringLiteral("select count(*) from cdrs")).value(0)));
    return seconds;
}

// Only the sending is timed: reading and normalising the records is the import's work.
double bare_qt_sql(const parametros_importacao& p, qint64& records)
{
    const QUrl url(p.banco);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("base"));
    db.setHostName(url.host());
    db.setPort(url.port(5432));
    db.setDatabaseName(url.path().mid(1));
    db.setUserName(p.usuario);
    db.setPassword(p.senha);
    if (!db.open())
        throw Error(db.lastError().text());
    QSqlQuery count(db);
    QSqlQuery insert(db);
    count.prepare(contagem_ramal());
    Envios envios(p);
    QString ramal;
    cdr_montado cdr;
    qint64 nanoseconds = 0;
    QElapsedTimer clock;
    while (envios.next(ramal, cdr)) {
        clock.start();
        count.bindValue(0, ramal);
        if (!count.exec() || !count.next())
            throw Error(count.lastError().text());
        count.value(0).toInt();
        if (cdr.numero_b_aceito && cdr.duracao_numerica) {
            if (insert.lastQuery().isEmpty())
                insert.prepare(cdr.instrucao);
            for (qsizetype i = 0; i < cdr.valores.size(); ++i)
                insert.bindValue(int(i), cdr.valores[i]);
            if (!insert.exec())
                throw Error(insert.lastError().text());
            ++records;
        }
        nanoseconds += clock.nsecsElapsed();
    }
    clock.start();
    QSqlQuery completion(db);
    if (!completion.exec(atualizacao_conclusao(Dialect{DatabaseKind::PostgreSQL}, marca)))
        throw Error(completion.lastError().text());
    nanoseconds += clock.nsecsElapsed();
    return nanoseconds / 1e9;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = app.arguments();
    const QStringList modes{"import", "import-log", "per-record", "baseline"};
    if (arguments.size() != 5 || !modes.contains(arguments[1])) {
        QTextStream(stderr) << "usage: bench_import_run import|import-log|per-record|baseline "
                               "FILE.mdb BANCO USER (password in QUORVEL_BENCH_PASSWORD)\n";
        return 2;
    }
    try {
        const parametros_importacao p = params(arguments);
        const QString& mode = arguments[1];
        qint64 records = 0;
        double seconds = 0;
        if (mode == QLatin1String("baseline")) {
            seconds = bare_qt_sql(p, records);
        } else {
            edicao e = edicao_completa();
            if (mode == QLatin1String("per-record"))
                e.registros_em_voo = 0;
            seconds = import_run(p, e, mode == QLatin1String("import-log"), records);
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        out << mode << ": " << records << " records in " << QString::number(seconds, 'f', 2)
            << " s, " << QString::number(records / seconds, 'f', 0) << " records/s, peak "
            << usage.ru_maxrss / 1024 << " MB\n";
    } catch (const Error& error) {
        QTextStream(stderr) << error.description() << '\n';
        return 1;
    }
    return 0;
}
