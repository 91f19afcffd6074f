#include "import/reserva_marca.h"

#include "database/error.h"
#include "database/value.h"
#include "import/diario_importacao.h"
#include "import/importacao.h"
#include "import/trava_faturamento.h"
#include "profiles/program_folder.h"

#include <QDir>
#include <QFile>

namespace quorvel {
namespace {

// How many later seconds a run tries when the tag of its press is taken already.
constexpr int tentativas_marca = 60;

QString arquivo_diario_completo(const QString& marca)
{
    return QDir(program_folder()).filePath(arquivo_diario(marca));
}

} // namespace

QString marca_execucao(const QDateTime& agora)
{
    return agora.toString(QStringLiteral("ddMMyyyyHHmmss"));
}

QString contagem_marca()
{
    return QStringLiteral("select count(*) from (select 1 from cdrs where "
                          "RML_ULT_COMPARTILHAMENTO = ? union all select 1 from "
                          "contas_telefonicas where CONTA_ROUTE = ?) marcas");
}

const QString& reserva_marca(execucao& x)
{
    if (x.marca_reservada)
        return x.marca;
    const QString marca_da_pressao = x.marca;
    for (int tentativa = 0;; ++tentativa) {
        const Recordset em_uso = faturamento(x).execute(contagem_marca(), {x.marca, x.marca});
        // A journal of this tag beside quorvel.ini is another run's (alive, or cut off and
        // not undone yet): its tag is as taken as one in the database.
        if (as_double(em_uso.value(0)) == 0 && !QFile::exists(arquivo_diario_completo(x.marca)))
            break;
        if (tentativa + 1 == tentativas_marca)
            throw Error(QStringLiteral("As marcas de execução de %1 a %2 já estão em uso no banco "
                                       "de faturamento.")
                            .arg(marca_da_pressao, x.marca));
        x.hora_marca = x.hora_marca.addSecs(1);
        x.marca = marca_execucao(x.hora_marca);
    }
    if (x.marca != marca_da_pressao)
        grava_log(x.logs, QStringLiteral("A marca de execução %1 já está em uso no banco de "
                                         "faturamento: esta importação usa a marca %2.")
                              .arg(marca_da_pressao, x.marca));
    std::optional<trava_diario> trava = trava_diario::toma(x.marca);
    if (!trava)
        throw Error(QStringLiteral("O diário da importação de marca %1 está em uso por outro "
                                   "programa.")
                        .arg(x.marca));
    x.sessao = sessao_da_conexao(faturamento(x));
    diario_importacao diario{x.marca, x.p.banco, x.p.usuario, x.e.nome_programa, x.inicio};
    diario.sessao = x.sessao;
    diario.arquivo = x.p.caminho_mdb;
    try {
        grava_diario(diario);
    } catch (...) {
        trava->apaga(); // no journal: nothing to lock
        throw;
    }
    x.trava_do_diario = std::move(trava);
    x.marca_reservada = true;
    return x.marca;
}

} // namespace quorvel
