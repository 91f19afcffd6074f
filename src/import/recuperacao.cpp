#include "import/recuperacao.h"

#include "database/connection.h"
#include "database/error.h"
#include "database/value.h"
#include "import/importacao.h"
#include "import/run_logs.h"
#include "import/trava_faturamento.h"

namespace quorvel {
namespace {

qint64 conta(Connection& conexao, const QString& tabela, const QString& coluna,
             const QString& marca)
{
    return qint64(as_double(
        conexao
            .execute(QStringLiteral("select count(*) from %1 where %2 = ?").arg(tabela, coluna),
                     {marca})
            .value(0)));
}

QString iniciada(const diario_importacao& run)
{
    return run.inicio.isValid() ? run.inicio.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                                : QStringLiteral("(data desconhecida)");
}

// The rows are dealt with either way; the run log is a note of it.
void anota_no_log(const QString& linha)
{
    try {
        grava_log_avulso(linha);
    } catch (const std::exception&) {
    }
}

QString texto_inconsistente(const diario_importacao& run)
{
    return QStringLiteral("O diário %1 não é o da importação de marca de execução %2: ele diz "
                          "marca %3. Nada foi excluído. Confira o arquivo (foi renomeado ou "
                          "copiado?) e apague-o quando souber de qual importação ele é.")
        .arg(arquivo_diario(run.marca), run.marca, run.marca_interna);
}

QString texto_em_andamento(const diario_importacao& run)
{
    return QStringLiteral("A importação de marca de execução %1 ainda está em andamento em "
                          "outro programa aberto: ela não foi interrompida, e nada dela foi "
                          "excluído.")
        .arg(run.marca);
}

} // namespace

std::vector<diario_importacao> importacoes_interrompidas()
{
    std::vector<diario_importacao> interrompidas;
    for (diario_importacao& diario : diarios_encontrados())
        if (!diario.em_andamento)
            interrompidas.push_back(std::move(diario));
    return interrompidas;
}

resultado_recuperacao desfaz_importacao_interrompida(const diario_importacao& run,
                                                     const QString& usuario, const QString& senha,
                                                     const QString& banco,
                                                     std::chrono::milliseconds espera_bloqueio)
{
    if (run.leitura == leitura_diario::inconsistente)
        throw Error(texto_inconsistente(run));
    // Held until the end: the run, were it alive, and another recovery keep off meanwhile.
    std::optional<trava_diario> trava = trava_diario::toma(run.marca);
    if (!trava)
        throw Error(texto_em_andamento(run));
    resultado_recuperacao resultado;
    const std::optional<diario_importacao> atual = le_diario(run.marca);
    if (!atual) {
        resultado.ja_terminada = true;
        trava->apaga();
        return resultado;
    }
    if (atual->leitura == leitura_diario::inconsistente)
        throw Error(texto_inconsistente(*atual));
    const bool legivel = atual->leitura == leitura_diario::legivel;

    Connection conexao;
    abre_conexao_faturamento(conexao, usuario, senha, banco, espera_bloqueio);
    // A statement of the run still running in the server (its completion update, say) would
    // take effect after anything decided here.
    encerra_sessao(conexao, atual->sessao, espera_bloqueio);
    resultado.cdrs = conta(conexao, QStringLiteral("cdrs"),
                           QStringLiteral("RML_ULT_COMPARTILHAMENTO"), run.marca);
    // Completion clears the tag from every call record and leaves it on the bill header: a
    // run cut off after its completion took effect is complete, not interrupted.
    if (legivel && atual->fase == fase_diario::concluindo && resultado.cdrs == 0) {
        resultado.ja_concluida = true;
        anota_no_log(QStringLiteral("Importação iniciada aos %1 (marca de execução %2) já estava "
                                    "concluída: nada foi excluído.")
                         .arg(iniciada(*atual), run.marca));
        apaga_diario(run.marca);
        trava->apaga();
        return resultado;
    }
    // Without its journal's phase, a header whose tag no call record carries may be a
    // completed bill's: only call records are deleted then.
    resultado.conta_mantida = !legivel && resultado.cdrs == 0;
    if (legivel && atual->fase != fase_diario::desfazendo) {
        try {
            anota_fase_diario(run.marca, fase_diario::desfazendo);
        } catch (const std::exception&) {
            // The deletes below go in one transaction: nothing is left half-undone.
        }
    }
    conexao.begin_transaction();
    try {
        if (!resultado.conta_mantida)
            resultado.contas = conta(conexao, QStringLiteral("contas_telefonicas"),
                                     QStringLiteral("CONTA_ROUTE"), run.marca);
        conexao.execute(exclusao_cdrs(run.marca));
        if (!resultado.conta_mantida)
            conexao.execute(exclusao_conta_telefonica(run.marca));
        conexao.commit();
    } catch (...) {
        conexao.rollback();
        throw;
    }
    anota_no_log(QStringLiteral("Importação interrompida aos %1 (marca de execução %2) "
                                "desfeita: %3 registros excluídos da tabela cdrs e %4 da "
                                "tabela contas_telefonicas.")
                     .arg(iniciada(*atual), run.marca)
                     .arg(resultado.cdrs)
                     .arg(resultado.contas));
    apaga_diario(run.marca);
    trava->apaga();
    return resultado;
}

QString descricao_interrompida(const diario_importacao& run)
{
    return QStringLiteral("A importação iniciada aos %1 pelo %2 (marca de execução %3, banco %4, "
                          "usuário %5) foi interrompida antes do fim: os registros que ela gravou "
                          "continuam nas tabelas cdrs e contas_telefonicas.")
        .arg(iniciada(run), run.edicao, run.marca, run.banco, run.usuario);
}

namespace {

QString texto_resultado(const diario_importacao& run, const resultado_recuperacao& r)
{
    if (r.ja_concluida)
        return QStringLiteral("A importação de marca de execução %1 já estava concluída: nada foi "
                              "excluído, e a conta continua cadastrada.")
            .arg(run.marca);
    if (r.ja_terminada)
        return QStringLiteral("A importação de marca de execução %1 terminou enquanto isso: "
                              "nada foi excluído.")
            .arg(run.marca);
    if (r.conta_mantida)
        return QStringLiteral("A importação de marca de execução %1 foi desfeita: %2 registros "
                              "excluídos da tabela cdrs. Nenhum registro tinha a marca, e a conta "
                              "com ela, se houver, foi mantida: pode ser de uma importação "
                              "concluída.")
            .arg(run.marca)
            .arg(r.cdrs);
    return QStringLiteral("A importação de marca de execução %1 foi desfeita: %2 registros "
                          "excluídos da tabela cdrs e %3 da tabela contas_telefonicas.")
        .arg(run.marca)
        .arg(r.cdrs)
        .arg(r.contas);
}

QString descricao_ilegivel(const diario_importacao& run)
{
    return QStringLiteral("O diário %1 de uma importação interrompida (marca de execução %2, pelo "
                          "nome do arquivo) está incompleto ou danificado: o banco e o usuário "
                          "dela não puderam ser lidos.")
        .arg(arquivo_diario(run.marca), run.marca);
}

} // namespace

void oferece_desfazer_interrompidas(const operacoes_janela& janela,
                                    const pede_senha_faturamento& pede_senha,
                                    const campos_do_operador& campos)
{
    if (!janela.mostra_mensagem)
        return;
    for (const diario_importacao& run : diarios_encontrados()) {
        if (run.em_andamento) {
            janela.mostra_mensagem(texto_em_andamento(run), tipo_mensagem::ok, QString());
            continue;
        }
        if (run.leitura == leitura_diario::inconsistente) {
            janela.mostra_mensagem(texto_inconsistente(run), tipo_mensagem::erro_critico,
                                   QStringLiteral("Erro"));
            continue;
        }
        std::optional<campos_conexao> conexao;
        if (run.leitura == leitura_diario::ilegivel) {
            conexao = campos ? campos() : std::nullopt;
            if (!conexao) {
                janela.mostra_mensagem(
                    descricao_ilegivel(run) +
                        QStringLiteral(" Para desfazê-la, informe a conexão do banco de "
                                       "faturamento dela (--desfazer-interrompida --perfil NOME)."),
                    tipo_mensagem::ok, QString());
                continue;
            }
            if (!janela.mostra_mensagem(
                    texto_limitado(descricao_ilegivel(run) +
                                   QStringLiteral("\n\nDeseja desfazê-la agora com o banco %1 e o "
                                                  "usuário %2?")
                                       .arg(conexao->banco, conexao->usuario)),
                    tipo_mensagem::sim_nao, QString()))
                continue;
        } else {
            if (!janela.mostra_mensagem(
                    texto_limitado(descricao_interrompida(run) +
                                   QStringLiteral("\n\nDeseja desfazê-la agora?")),
                    tipo_mensagem::sim_nao, QString()))
                continue;
            const std::optional<QString> senha =
                pede_senha ? pede_senha(run.usuario, run.banco) : std::nullopt;
            if (!senha)
                continue;
            conexao = campos_conexao{run.usuario, *senha, run.banco};
        }
        try {
            const resultado_recuperacao r = desfaz_importacao_interrompida(
                run, conexao->usuario, conexao->senha, conexao->banco);
            janela.mostra_mensagem(texto_resultado(run, r), tipo_mensagem::ok, QString());
        } catch (const std::exception& falha) {
            janela.mostra_mensagem(
                texto_limitado(QStringLiteral("Não foi possível desfazer a importação de marca de "
                                              "execução %1: %2\nEla será oferecida de novo na "
                                              "próxima vez que o programa começar.")
                                   .arg(run.marca, motivo_de(falha))),
                tipo_mensagem::erro_critico, QStringLiteral("Erro"));
        }
    }
}

} // namespace quorvel
