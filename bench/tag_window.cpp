// bench_tag_window: how long a run holds the billing database's lock around its tag's
// reservation, which is how long another run's check may have to wait for it. A run takes the
// lock, checks that no call record and no bill header carries its tag, writes its journal,
// makes its first tagged write and commits. This sends exactly that sequence, as the run
// builds it, ROUNDS times and prints how long the lock was held (median, 99th percentile,
// largest) for the full edition (the bill header is the first write) and the compact one (the
// extension count and the first call record).
//
//   bench_tag_window BANCO USER [ROUNDS]   (password in QUORVEL_BENCH_PASSWORD)

#include "database/connection.h"
#include "import/conta_telefonica.h"
#include "import/diario_importacao.h"
#include "import/importacao.h"
#include "import/insere_cdr.h"
#include "import/reserva_marca.h"
#include "import/tipo_ligacao.h"
#include "import/trava_faturamento.h"
#include "profiles/program_folder.h"
#include "run_parameters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <vector>

using namespace quorvel;

namespace {

QString tag_of(int round)
{
    return QStringLiteral("99%1").arg(round, 12, 10, QLatin1Char('0'));
}

void report(const char* what, std::vector<qint64> nanoseconds)
{
    std::sort(nanoseconds.begin(), nanoseconds.end());
    const auto ms = [](qint64 ns) { return QString::number(ns / 1e6, 'f', 2); };
    QTextStream(stdout) << what << ": median " << ms(nanoseconds[nanoseconds.size() / 2])
                        << " ms, 99th percentile " << ms(nanoseconds[nanoseconds.size() * 99 / 100])
                        << " ms, largest " << ms(nanoseconds.back()) << " ms over "
                        << nanoseconds.size() << " rounds\n";
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        QTextStream(stderr) << "usage: bench_tag_window BANCO USER [ROUNDS]\n";
        return 2;
    }
    const int rounds = arguments.size() > 3 ? arguments[3].toInt() : 1000;
    QTemporaryDir folder;
    set_program_folder(folder.path());
    const parametros_importacao p = bench_run_parameters(arguments[1], arguments[2]);

    Connection conexao;
    conexao.open(credenciais_de(p));
    const QString tipo = nome_tipo_ligacao(QStringLiteral("Fatura"), p.descricao_operadora.texto);
    logs_execucao sem_logs;
    registra_tipo_ligacao(conexao, sem_logs, tipo, p.descricao_operadora.texto);

    std::vector<qint64> full, compact;
    QElapsedTimer clock;
    for (int round = 0; round < rounds; ++round) {
        const QString tag = tag_of(round);
        clock.start();
        toma_trava(conexao);
        conexao.execute(contagem_marca(), {tag, tag});
        grava_diario({tag, p.banco, p.usuario, QStringLiteral("quorvel5"), {}});
        conexao.execute(insercao_conta_telefonica(conexao.dialect()),
                        {QString(), p.descricao_operadora.texto, QStringLiteral("01/11/2026"),
                         QStringLiteral("30/11/2026"), p.usuario, p.vencimento, p.cliente.texto,
                         p.tipo_conta.texto, QStringLiteral("chamadas.mdb"), tag,
                         QStringLiteral("01/11/2026"), QStringLiteral("30/11/2026")});
        conexao.commit();
        full.push_back(clock.nsecsElapsed());
        apaga_diario(tag);
    }
    const contexto_cdr base =
        contexto_execucao(conexao.dialect(), p, tipo, QString(), tratamento_custo::numero_decimal);
    for (int round = 0; round < rounds; ++round) {
        const QString tag = tag_of(rounds + round);
        contexto_cdr contexto = base;
        contexto.marca = tag;
        const cdr_montado cdr = monta_cdr(contexto, {QStringLiteral("4133"), QStringLiteral("2200"),
                                                     QStringLiteral("05/11/2026 140509"),
                                                     QStringLiteral("90"), QStringLiteral("1.5")});
        clock.start();
        toma_trava(conexao);
        conexao.execute(contagem_marca(), {tag, tag});
        grava_diario({tag, p.banco, p.usuario, QStringLiteral("quorvel"), {}});
        conexao.execute(contagem_ramal(), {QStringLiteral("2200")});
        conexao.execute(cdr.instrucao, cdr.valores);
        conexao.commit();
        compact.push_back(clock.nsecsElapsed());
        apaga_diario(tag);
    }
    report("full edition (lock, check, journal, bill header, commit)", full);
    report("compact edition (lock, check, journal, extension count, first call record, commit)",
           compact);
    return 0;
}
