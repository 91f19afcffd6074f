#include "import/desfazimento.h"

#include "database/error.h"
#include "database/value.h"
#include "import/diario_importacao.h"
#include "import/trava_faturamento.h"

#include <QLocale>
#include <QStringList>
#include <memory>
#include <optional>

namespace quorvel {
namespace {

// A message box holds at most this many characters; the note of what undoing left has the
// first claim on them, the run's error gets the rest (at least `minimo_erro`).
constexpr qsizetype limite_caixa = 1000;
constexpr qsizetype minimo_erro = 150;

// Runs `trabalho` on the run's connection and, after a failure (the connection broken, the
// server restarted, a lock that did not go), again on a fresh connection opened with the
// run's own connection fields, until it succeeds or `prazo_desfazer` has passed. Gives the
// reason of the last failure, or nothing once it succeeded.
std::optional<QString> com_novas_tentativas(execucao& x,
                                            const std::function<void(Connection&)>& trabalho)
{
    using relogio_monotono = std::chrono::steady_clock;
    const auto limite = relogio_monotono::now() + x.tempos.prazo_desfazer;
    // Every wait of undoing, a fresh connection's opening included, ends with the time given
    // to it; the window's events pass meanwhile, and a close no longer ends the wait.
    const WaitHooks espera_desfazer{[&x] {
                                        if (x.janela.processa_eventos)
                                            x.janela.processa_eventos();
                                    },
                                    limite};
    std::unique_ptr<Connection> nova;
    Connection* conexao =
        x.faturamento && x.faturamento->state() == 1 ? x.faturamento.get() : nullptr;
    if (conexao)
        conexao->set_wait_hooks(espera_desfazer);
    QString motivo = QStringLiteral("A conexão com o banco de faturamento não está aberta.");
    bool motivo_de_tentativa = false;
    // An attempt cut off by the end of the time keeps the reason of the one before it.
    const auto anota = [&](const std::exception& falha) {
        const auto* erro = dynamic_cast<const Error*>(&falha);
        const bool cortada = erro && erro->categoria() == categoria_falha::espera_esgotada &&
                             relogio_monotono::now() >= limite;
        if (!cortada || !motivo_de_tentativa)
            motivo = motivo_de(falha);
        motivo_de_tentativa = true;
    };
    for (;;) {
        if (conexao) {
            try {
                trabalho(*conexao);
                return std::nullopt;
            } catch (const std::exception& falha) {
                anota(falha);
            }
        }
        const auto agora = relogio_monotono::now();
        if (agora >= limite)
            return motivo;
        espera(x, std::min(x.tempos.pausa_entre_tentativas,
                           std::chrono::duration_cast<std::chrono::milliseconds>(limite - agora)));
        if (relogio_monotono::now() >= limite)
            return motivo; // no time left for another attempt: the last one's reason stands
        conexao = nullptr;
        try {
            nova = std::make_unique<Connection>();
            nova->open(credenciais_de(x.p), limites_conexao(x.tempos), espera_desfazer);
            conexao = nova.get();
        } catch (const std::exception& falha) {
            anota(falha);
        }
    }
}

// What undoing left in the billing database, and why.
struct resto_desfazer
{
    QString motivo;
    bool cdrs = false;  // call records with the tag may remain
    bool conta = false; // the bill header with the tag may remain
};

// Tells the operator where the run's rows remain and how to remove them.
QString aviso_resto(const execucao& x, const resto_desfazer& resto)
{
    QStringList tabelas;
    QStringList exclusoes;
    if (resto.cdrs) {
        tabelas << QStringLiteral("cdrs (coluna RML_ULT_COMPARTILHAMENTO)");
        exclusoes << exclusao_cdrs(x.marca);
    }
    if (resto.conta) {
        tabelas << QStringLiteral("contas_telefonicas (coluna CONTA_ROUTE)");
        exclusoes << exclusao_conta_telefonica(x.marca);
    }
    return QStringLiteral("Não foi possível desfazer a importação: %1\nContinuam no banco de "
                          "faturamento as linhas com a marca de execução %2 na tabela %3.\nPara "
                          "removê-las, abra o programa de novo quando o banco de faturamento "
                          "estiver acessível: ele oferece desfazer esta importação. Ou execute no "
                          "banco de faturamento: %4;")
        .arg(texto_limitado(resto.motivo, 250), x.marca,
             tabelas.join(QStringLiteral(" e na tabela ")), exclusoes.join(QStringLiteral("; ")));
}

// What undoing removed, as the operator is told after a failure: "Os 23.763 registros já
// gravados foram removidos." (and the bill header, when the run had registered one). Nothing
// when no call record had been written.
QString nota_removidos(qint64 registros, bool conta)
{
    if (registros <= 0)
        return {};
    QString nota =
        registros == 1
            ? QStringLiteral("O registro já gravado foi removido.")
            : QStringLiteral("Os %1 registros já gravados foram removidos.")
                  .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(registros));
    if (conta)
        nota += QStringLiteral(" A conta cadastrada por esta importação também foi removida.");
    return nota;
}

// Deletes what the run wrote with its tag, counting the call records it removes. Gives what
// remains when that did not succeed in time. On a fresh connection it first makes sure that
// the run's own session has ended: a statement of it still running in the server (an insert,
// the completion update whose answer was lost) would otherwise take effect after the deletes.
// When the completion update was sent, it then finds out whether the update took effect: the
// run is then complete, and nothing is deleted. Before the first delete the journal notes
// that the run is being undone, so that a recovery never takes a half-undone run for a
// completed one.
std::optional<resto_desfazer> exclui_marcados(execucao& x, qint64& cdrs_removidos)
{
    if (!x.marca_reservada || !x.faturamento_aberto)
        return std::nullopt; // nothing carries the tag for this run
    bool cdrs_excluidos = false;
    bool conta_excluida = !x.conta_enviada;
    bool fase_anotada = false;
    const auto exclui = [&](Connection& conexao) {
        if (&conexao == x.faturamento.get())
            conexao.rollback(); // a check's transaction that the failure left open
        else
            encerra_sessao(conexao, x.sessao, x.tempos.prazo_desfazer);
        if (!cdrs_excluidos && x.conclusao_enviada && x.estado.enviados > 0 &&
            as_double(conexao
                          .execute(QStringLiteral("select count(*) from cdrs where "
                                                  "RML_ULT_COMPARTILHAMENTO = ?"),
                                   {x.marca})
                          .value(0)) == 0) {
            x.concluida = true;
            return;
        }
        if (!fase_anotada) {
            try {
                anota_fase_diario(x.marca, fase_diario::desfazendo);
            } catch (const std::exception&) {
                // Undoing goes on: the rows matter more than the note.
            }
            fase_anotada = true;
        }
        for (auto [feita, instrucao] :
             {std::pair{&cdrs_excluidos, exclusao_cdrs(x.marca)},
              std::pair{&conta_excluida, exclusao_conta_telefonica(x.marca)}}) {
            if (*feita)
                continue;
            if (feita == &cdrs_excluidos)
                cdrs_removidos =
                    qint64(as_double(conexao
                                         .execute(QStringLiteral("select count(*) from cdrs where "
                                                                 "RML_ULT_COMPARTILHAMENTO = ?"),
                                                  {x.marca})
                                         .value(0)));
            try {
                grava_sql(x.logs, instrucao);
            } catch (const std::exception&) {
                // A log that cannot be written must not keep the run's rows in the database.
            }
            conexao.execute(instrucao);
            *feita = true;
        }
    };
    const std::optional<QString> motivo = com_novas_tentativas(x, exclui);
    if (!motivo)
        return std::nullopt;
    return resto_desfazer{*motivo, x.cdrs_enviados && !cdrs_excluidos,
                          x.conta_enviada && !conta_excluida};
}

} // namespace

fim_importacao desfaz(execucao& x, const QString& erro, motivo_desfazer motivo)
{
    if (x.faturamento_aberto)
        status(x, QStringLiteral("Erro, as alterações estão sendo desfeitas..."));
    const QString causa = motivo == motivo_desfazer::falha ? erro
                          : x.janela.motivo_fechamento
                              ? x.janela.motivo_fechamento()
                              : QStringLiteral("a janela foi fechada durante a importação.");
    qint64 cdrs_removidos = 0;
    std::optional<resto_desfazer> resto = exclui_marcados(x, cdrs_removidos);
    if (x.concluida)
        return fim_importacao::concluida; // the update took effect before its answer was lost
    if (resto && !resto->cdrs && !resto->conta)
        resto.reset(); // the deletes failed, but nothing of the run was ever written
    QString aviso;
    QString removidos; // what became of the rows, once they are gone
    if (resto) {
        aviso = aviso_resto(x, *resto);
        grava_log_se_possivel(x,
                              QStringLiteral("Importação interrompida: %1 %2").arg(causa, aviso));
    } else {
        grava_log_se_possivel(x, QStringLiteral("Importação desfeita: %1").arg(causa));
        removidos = nota_removidos(cdrs_removidos, x.conta_enviada);
        if (x.marca_reservada)
            try {
                apaga_diario(x.marca);
                if (x.trava_do_diario)
                    x.trava_do_diario->apaga();
            } catch (const std::exception& falha) {
                aviso = motivo_de(falha);
            }
    }
    fecha_tudo(x);
    if (motivo == motivo_desfazer::falha || !aviso.isEmpty()) {
        // What became of the rows is kept whole; the run's error gets the rest of the box.
        QStringList notas;
        for (const QString& nota : {removidos, aviso})
            if (!nota.isEmpty())
                notas << nota;
        const QString nota = notas.join(QStringLiteral("\n\n"));
        const qsizetype espaco =
            nota.isEmpty() ? limite_caixa : std::max(minimo_erro, limite_caixa - nota.size() - 2);
        const QString texto =
            texto_limitado(motivo == motivo_desfazer::falha ? erro : causa, espaco);
        mensagem(x, nota.isEmpty() ? texto : texto + QStringLiteral("\n\n") + nota,
                 tipo_mensagem::erro_critico, QStringLiteral("Erro"));
    }
    status(x, QString());
    progresso(x, 0, 0);
    habilita_importar(x, true);
    return resto ? fim_importacao::desfazer_falhou : fim_importacao::desfeita;
}

QString exclusao_cdrs(const QString& marca)
{
    return QStringLiteral("delete from cdrs where RML_ULT_COMPARTILHAMENTO='%1'").arg(marca);
}

QString exclusao_conta_telefonica(const QString& marca)
{
    return QStringLiteral("delete from contas_telefonicas where CONTA_ROUTE='%1'").arg(marca);
}

} // namespace quorvel
