#include "import/importacao.h"

#include "database/connection.h"
#include "database/error.h"
#include "database/source/source_connection.h"
#include "database/value.h"
#include "import/conta_telefonica.h"
#include "import/diario_importacao.h"
#include "import/insere_cdr.h"
#include "import/normaliser.h"
#include "import/run_logs.h"
#include "import/source_query.h"
#include "import/tipo_ligacao.h"
#include "profiles/ini_file.h"

#include <QThread>
#include <memory>
#include <optional>

namespace quorvel {
namespace {

const QString arquivo_ini = QStringLiteral("quorvel.ini");

// The check that fails while no operator is chosen: the lists may be empty for want of a refresh.
constexpr int verificacao_operadora = 10;

// How many later seconds a run tries when the tag of its press is taken already.
constexpr int tentativas_marca = 60;

// A message box holds at most this many characters; the note of what undoing left has the
// first claim on them, the run's error gets the rest (at least `minimo_erro`).
constexpr qsizetype limite_caixa = 1000;
constexpr qsizetype minimo_erro = 150;

// The operator closed the window during the run.
struct fechamento_solicitado
{
};

// How a step ends: the run goes on, or it ends by abandon (the operator answered No).
enum class fim_passo { segue, abandona };

// Why a run is undone: a step failed, or the operator closed the window.
enum class motivo_desfazer { falha, janela_fechada };

// Everything one run holds, from the press to its end.
struct execucao
{
    const parametros_importacao& p;
    const edicao& e;
    const operacoes_janela& janela;
    const tempos_execucao& tempos;
    std::function<QDateTime()> agora = {};
    QDateTime inicio = {};     // the press
    QDateTime hora_marca = {}; // the moment the tag names: the press, or a second after it
    QString marca = {};
    bool log_sql_ligado = false;
    QString conta_fatura = {};
    std::unique_ptr<Connection> faturamento = {};
    bool faturamento_aberto = false; // opened in this run, whether or not it broke since
    std::unique_ptr<SourceConnection> origem = {};
    logs_execucao logs = {};
    std::optional<resultado_origem> registros = {}; // the count and the record query
    estado_cdr estado = {};

    // How far the run got with the billing database; undoing reads these.
    bool marca_reservada = false;   // no other row carried the tag, and the journal is written
    bool conta_enviada = false;     // the bill header insert was sent
    bool cdrs_enviados = false;     // a call-record insert was sent
    bool conclusao_enviada = false; // the completion update was sent
    bool concluida = false;         // the completion update took effect: nothing undoes now
};

void status(const execucao& x, const QString& texto)
{
    if (x.janela.define_status)
        x.janela.define_status(texto);
}

void progresso(const execucao& x, double lidos, double total)
{
    if (x.janela.mostra_progresso)
        x.janela.mostra_progresso(lidos, total);
}

void habilita_importar(const execucao& x, bool habilitado)
{
    if (x.janela.habilita_importar)
        x.janela.habilita_importar(habilitado);
}

void mensagem(const execucao& x, const QString& texto, tipo_mensagem tipo, const QString& titulo)
{
    if (x.janela.mostra_mensagem)
        x.janela.mostra_mensagem(texto_limitado(texto), tipo, titulo);
}

// One pass over the window's pending events; the operator may have closed it meanwhile.
void processa_eventos(const execucao& x)
{
    if (x.janela.processa_eventos)
        x.janela.processa_eventos();
    if (x.janela.fechamento_pedido && x.janela.fechamento_pedido())
        throw fechamento_solicitado{};
}

// Waits, the window's events flowing meanwhile (a close request waits for the run's end).
void espera(const execucao& x, std::chrono::milliseconds duracao)
{
    using relogio_monotono = std::chrono::steady_clock;
    const auto fim = relogio_monotono::now() + duracao;
    for (;;) {
        if (x.janela.processa_eventos)
            x.janela.processa_eventos();
        const auto agora = relogio_monotono::now();
        if (agora >= fim)
            return;
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(
            20, std::chrono::duration_cast<std::chrono::milliseconds>(fim - agora).count() + 1)));
    }
}

// A text on one line, for the run log.
QString uma_linha(QString texto)
{
    return texto.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// A run-log line that must not change how the run ends: a log that cannot take it is left.
void grava_log_se_possivel(execucao& x, const QString& entrada)
{
    if (!x.logs.log_txt)
        return;
    try {
        grava_log(x.logs, uma_linha(entrada));
    } catch (const std::exception&) {
    }
}

Connection& faturamento(execucao& x)
{
    if (!x.faturamento || x.faturamento->state() != 1)
        throw Error(QStringLiteral("A conexão com o banco de faturamento não está aberta."));
    return *x.faturamento;
}

SourceConnection& origem(execucao& x)
{
    if (!x.origem || x.origem->state() != 1)
        throw Error(QStringLiteral("A conexão com o arquivo de origem não está aberta."));
    return *x.origem;
}

// Makes sure that no call record and no bill header carries the run's tag, taking the next
// second's tag while one does, and writes the run's journal; called right before the run's
// first tagged write, so that two runs pressed in the same second get tags of their own.
const QString& reserva_marca(execucao& x)
{
    if (x.marca_reservada)
        return x.marca;
    const QString marca_da_pressao = x.marca;
    for (int tentativa = 0;; ++tentativa) {
        const Recordset em_uso = faturamento(x).execute(contagem_marca(), {x.marca, x.marca});
        if (as_double(em_uso.value(0)) == 0)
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
    grava_diario({x.marca, x.p.banco, x.p.usuario, x.e.nome_programa, x.inicio});
    x.marca_reservada = true;
    return x.marca;
}

QString contado(qint64 quantidade, const char* singular, const char* plural)
{
    return QStringLiteral("%1 %2")
        .arg(quantidade)
        .arg(QString::fromUtf8(quantidade == 1 ? singular : plural));
}

// "Importação concluída: 300 registros importados, 0 não importados, 1 ramal não cadastrado."
QString resumo_conclusao(const estado_cdr& estado)
{
    return QStringLiteral("Importação concluída: %1, %2, %3.")
        .arg(contado(estado.enviados, "registro importado", "registros importados"),
             contado(estado.nao_enviados, "não importado", "não importados"),
             contado(qint64(estado.ramais_nao_cadastrados.size()), "ramal não cadastrado",
                     "ramais não cadastrados"));
}

// Every source record through the normaliser and the call-record insert.
void carrega_registros(execucao& x)
{
    if (!x.registros)
        throw Error(QStringLiteral("A consulta ao arquivo de origem não foi feita."));
    reserva_marca(x);
    resultado_origem& resultado = *x.registros;
    const parametros_importacao p_normalizador = parametros_normalizador(x.p, x.e.custo);
    const contexto_cdr contexto = contexto_execucao(
        faturamento(x).dialect(), x.p,
        nome_tipo_ligacao(x.conta_fatura, x.p.descricao_operadora.texto), x.marca, x.e.custo);
    const QString total = plain_decimal(resultado.total_registros);
    qint64 lidos = 0;
    {
        // Up to two statements a record, its extension count and its insert; the pipeline
        // ends before completion is sent.
        Pipeline envio(faturamento(x), 2 * x.e.registros_em_voo);
        for (Recordset& linha = resultado.registros; !linha.eof(); linha.move_next()) {
            try {
                processa_eventos(x);
                ++lidos;
                x.cdrs_enviados = true;
                importa_registro(
                    envio, x.logs, contexto, x.estado, linha, p_normalizador, lidos,
                    [&x, &resultado, &total, lidos] {
                        status(x,
                               QStringLiteral("Importado registro %1 de %2").arg(lidos).arg(total));
                        progresso(x, double(lidos), resultado.total_registros);
                    });
            } catch (...) {
                // The records sent before this one come first: their lines, and their failure
                // when one of them failed.
                termina_envio(envio, contexto, x.estado);
                throw;
            }
        }
        termina_envio(envio, contexto, x.estado);
    }
    x.registros.reset();
    origem(x).check_unchanged(); // the records all came from the file the period was read from
}

// What follows the completion update. Nothing here undoes the run: a failure is reported
// beside the news that the import completed.
void encerra_concluida(execucao& x)
{
    QStringList falhas;
    const QString resumo = resumo_conclusao(x.estado);
    try {
        grava_log(x.logs, resumo);
    } catch (const std::exception& falha) {
        falhas << motivo_de(falha);
    }
    try {
        apaga_diario(x.marca);
    } catch (const std::exception& falha) {
        falhas << motivo_de(falha);
    }
    for (const QString& falha : falhas)
        grava_log_se_possivel(x, QStringLiteral("Após a conclusão: %1").arg(falha));
    fecha_logs(x.logs);
    status(x, resumo);
    habilita_importar(x, true);
    x.faturamento.reset();
    x.origem.reset();
    if (!falhas.isEmpty())
        mensagem(x,
                 QStringLiteral("A importação foi concluída: os registros estão no banco de "
                                "faturamento (%1). Mas:\n")
                         .arg(resumo) +
                     falhas.join(QLatin1Char('\n')),
                 tipo_mensagem::erro_critico, QStringLiteral("Erro"));
}

// Completion: clears the tag from the run's call records. Once that update has taken effect
// the run is complete, whatever fails afterwards.
void conclui(execucao& x)
{
    reserva_marca(x);
    const QString atualizacao = atualizacao_conclusao(faturamento(x).dialect(), x.marca);
    grava_sql(x.logs, atualizacao);
    marca_conclusao_diario(x.marca);
    x.conclusao_enviada = true;
    faturamento(x).execute(atualizacao);
    x.concluida = true;
    encerra_concluida(x);
}

fim_passo executa_passo(execucao& x, passo_importacao passo)
{
    switch (passo) {
    case passo_importacao::inicializa:
        status(x, QStringLiteral("Inicializando..."));
        processa_eventos(x);
        break;
    case passo_importacao::abre_faturamento:
        x.faturamento = std::make_unique<Connection>();
        abre_conexao_faturamento(*x.faturamento, x.p.usuario, x.p.senha, x.p.banco,
                                 x.tempos.espera_bloqueio);
        x.faturamento_aberto = true;
        break;
    case passo_importacao::abre_origem:
        x.origem = std::make_unique<SourceConnection>();
        x.origem->open(x.p.caminho_mdb);
        break;
    case passo_importacao::abre_logs:
        abre_logs(x.logs, x.log_sql_ligado);
        break;
    case passo_importacao::conta_telefonica: {
        const auto reserva = [&x] {
            const QString& marca = reserva_marca(x);
            x.conta_enviada = true;
            return marca;
        };
        if (registra_conta_telefonica(faturamento(x), origem(x), x.logs, x.p, reserva, x.janela) ==
            resultado_conta::abandonada)
            return fim_passo::abandona;
        break;
    }
    case passo_importacao::le_conta_fatura:
        x.conta_fatura = le_ini(QStringLiteral("Conta_Fatura"), arquivo_ini);
        break;
    case passo_importacao::desabilita_importar:
        habilita_importar(x, false);
        break;
    case passo_importacao::tipo_ligacao:
        registra_tipo_ligacao(faturamento(x), x.logs,
                              nome_tipo_ligacao(x.conta_fatura, x.p.descricao_operadora.texto));
        break;
    case passo_importacao::consulta_origem:
        x.registros = consulta_origem(origem(x), x.logs, x.p, x.e.substitutos_ramal_hora);
        break;
    case passo_importacao::registros:
        carrega_registros(x);
        conclui(x);
        break;
    }
    return fim_passo::segue;
}

// Closes the source result, both connections and the logs, whichever of them are open.
void fecha_tudo(execucao& x)
{
    x.registros.reset();
    x.faturamento.reset();
    x.origem.reset();
    fecha_logs(x.logs);
}

void abandona(execucao& x)
{
    status(x, QString());
    fecha_tudo(x);
}

// Runs `trabalho` on the run's connection and, after a failure (the connection broken, the
// server restarted, a lock that did not go), again on a fresh connection opened with the
// run's own connection fields, until it succeeds or `prazo_desfazer` has passed. Gives the
// reason of the last failure, or nothing once it succeeded.
std::optional<QString> com_novas_tentativas(execucao& x,
                                            const std::function<void(Connection&)>& trabalho)
{
    using relogio_monotono = std::chrono::steady_clock;
    const auto limite = relogio_monotono::now() + x.tempos.prazo_desfazer;
    std::unique_ptr<Connection> nova;
    Connection* conexao =
        x.faturamento && x.faturamento->state() == 1 ? x.faturamento.get() : nullptr;
    QString motivo = QStringLiteral("A conexão com o banco de faturamento não está aberta.");
    for (;;) {
        if (conexao) {
            try {
                trabalho(*conexao);
                return std::nullopt;
            } catch (const std::exception& falha) {
                motivo = motivo_de(falha);
            }
        }
        const auto agora = relogio_monotono::now();
        if (agora >= limite)
            return motivo;
        espera(x, std::min(x.tempos.pausa_entre_tentativas,
                           std::chrono::duration_cast<std::chrono::milliseconds>(limite - agora)));
        conexao = nullptr;
        try {
            nova = std::make_unique<Connection>();
            abre_conexao_faturamento(*nova, x.p.usuario, x.p.senha, x.p.banco,
                                     x.tempos.espera_bloqueio);
            conexao = nova.get();
        } catch (const std::exception& falha) {
            motivo = motivo_de(falha);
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

// Deletes what the run wrote with its tag. Gives what remains when that did not succeed in
// time. When the completion update was sent but its answer lost, it finds out first whether
// the update took effect: the run is then complete, and nothing is deleted.
std::optional<resto_desfazer> exclui_marcados(execucao& x)
{
    if (!x.marca_reservada || !x.faturamento_aberto)
        return std::nullopt; // nothing carries the tag for this run
    bool cdrs_excluidos = false;
    bool conta_excluida = !x.conta_enviada;
    const auto exclui = [&](Connection& conexao) {
        if (!cdrs_excluidos && x.conclusao_enviada && x.estado.enviados > 0 &&
            as_double(conexao
                          .execute(QStringLiteral("select count(*) from cdrs where "
                                                  "RML_ULT_COMPARTILHAMENTO = ?"),
                                   {x.marca})
                          .value(0)) == 0) {
            x.concluida = true;
            return;
        }
        for (auto [feita, instrucao] :
             {std::pair{&cdrs_excluidos, exclusao_cdrs(x.marca)},
              std::pair{&conta_excluida, exclusao_conta_telefonica(x.marca)}}) {
            if (*feita)
                continue;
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

// Undoing: deletes what the run wrote to the billing database, notes it in the run log,
// closes everything, and shows the run's error (and, when the undoing failed too, why and
// what remains).
fim_importacao desfaz(execucao& x, const QString& erro, motivo_desfazer motivo)
{
    if (x.faturamento_aberto)
        status(x, QStringLiteral("Erro, as alterações estão sendo desfeitas..."));
    const QString causa = motivo == motivo_desfazer::janela_fechada
                              ? QStringLiteral("a janela foi fechada durante a importação.")
                              : erro;
    std::optional<resto_desfazer> resto = exclui_marcados(x);
    if (x.concluida) {
        // The completion update had taken effect before its answer was lost.
        encerra_concluida(x);
        return fim_importacao::concluida;
    }
    if (resto && !resto->cdrs && !resto->conta)
        resto.reset(); // the deletes failed, but nothing of the run was ever written
    QString aviso;
    if (resto) {
        aviso = aviso_resto(x, *resto);
        grava_log_se_possivel(x,
                              QStringLiteral("Importação interrompida: %1 %2").arg(causa, aviso));
    } else {
        grava_log_se_possivel(x, QStringLiteral("Importação desfeita: %1").arg(causa));
        if (x.marca_reservada)
            try {
                apaga_diario(x.marca);
            } catch (const std::exception& falha) {
                aviso = motivo_de(falha);
            }
    }
    fecha_tudo(x);
    if (motivo == motivo_desfazer::falha || !aviso.isEmpty()) {
        const qsizetype espaco =
            aviso.isEmpty() ? limite_caixa : std::max(minimo_erro, limite_caixa - aviso.size() - 2);
        const QString texto =
            texto_limitado(motivo == motivo_desfazer::falha ? erro : causa, espaco);
        mensagem(x, aviso.isEmpty() ? texto : texto + QStringLiteral("\n\n") + aviso,
                 tipo_mensagem::erro_critico, QStringLiteral("Erro"));
    }
    status(x, QString());
    progresso(x, 0, 0);
    habilita_importar(x, true);
    return resto ? fim_importacao::desfazer_falhou : fim_importacao::desfeita;
}

} // namespace

QString marca_execucao(const QDateTime& agora)
{
    return agora.toString(QStringLiteral("ddMMyyyyHHmmss"));
}

QString verificacao_falha(const parametros_importacao& p, int ultima_verificacao, int* numero)
{
    const std::pair<bool, const char*> verificacoes[] = {
        {p.banco.isEmpty() || p.senha.isEmpty() || p.usuario.isEmpty(),
         "Escreva os dados para conexão no banco"},
        {p.formato_duracao == -1, "Selecione minuto / segundo"},
        {p.caminho_mdb.isEmpty(), "Selecione o MDB"},
        {p.coluna_numero_b.isEmpty(), "Escreva o NúmeroB"},
        {p.coluna_ramal.isEmpty(), "Escreva o NúmeroA"},
        {p.coluna_data_inicio.isEmpty(), "Escreva a data de início"},
        {p.coluna_hora_inicio.isEmpty(), "Escreva a hora de início"},
        {p.coluna_duracao.isEmpty(), "Escreva a duração."},
        {p.coluna_custo.isEmpty(), "Escreva o campo Custo da Chamada."},
        {p.descricao_operadora.indice == -1, "Selecione a operadora"},
        {p.tipo_conta.indice == -1, "Selecione o tipo"},
        {p.cliente.indice == -1, "Selecione o cliente"},
        {p.separador_decimal == -1,
         "Selecione qual caracter deve ser utilizado para separar inteiro de decimal."},
    };
    for (int i = 0; i < int(std::size(verificacoes)) && i < ultima_verificacao; ++i)
        if (verificacoes[i].first) {
            if (numero)
                *numero = i + 1;
            return QString::fromUtf8(verificacoes[i].second);
        }
    return QString();
}

QString atualizacao_conclusao(const Dialect& dialect, const QString& marca)
{
    return QStringLiteral("update cdrs set RML_ULT_COMPARTILHAMENTO=%1 where "
                          "RML_ULT_COMPARTILHAMENTO='%2'")
        .arg(dialect.empty_text(), marca);
}

QString exclusao_cdrs(const QString& marca)
{
    return QStringLiteral("delete from cdrs where RML_ULT_COMPARTILHAMENTO='%1'").arg(marca);
}

QString exclusao_conta_telefonica(const QString& marca)
{
    return QStringLiteral("delete from contas_telefonicas where CONTA_ROUTE='%1'").arg(marca);
}

QString contagem_marca()
{
    return QStringLiteral("select count(*) from (select 1 from cdrs where "
                          "RML_ULT_COMPARTILHAMENTO = ? union all select 1 from "
                          "contas_telefonicas where CONTA_ROUTE = ?) marcas");
}

void abre_conexao_faturamento(Connection& conexao, const QString& usuario, const QString& senha,
                              const QString& banco, std::chrono::milliseconds espera_bloqueio)
{
    conexao.open(usuario, senha, banco);
    const QString limite = conexao.dialect().lock_wait_limit(espera_bloqueio.count());
    if (!limite.isEmpty())
        conexao.execute(limite);
}

QString texto_limitado(const QString& texto, qsizetype maximo)
{
    if (texto.size() <= maximo)
        return texto;
    qsizetype corte = maximo - 1;
    if (corte > 0 && texto.at(corte).isLowSurrogate())
        --corte; // never half a character
    return texto.left(corte) + QChar(0x2026);
}

QString motivo_de(const std::exception& falha)
{
    const QString descricao = description_of(falha).trimmed();
    if (!descricao.isEmpty())
        return descricao;
    const auto* erro = dynamic_cast<const Error*>(&falha);
    return erro && !erro->native_code().isEmpty()
               ? QStringLiteral("O banco de dados não informou o motivo (código %1).")
                     .arg(erro->native_code())
               : QStringLiteral("O banco de dados não informou o motivo.");
}

namespace {

// The run once its tag is taken: the checks, the steps, and how it ends.
fim_importacao executa(execucao& x)
{
    const parametros_importacao& p = x.p;
    const edicao& e = x.e;
    const operacoes_janela& janela = x.janela;
    int numero = 0;
    const QString falha = verificacao_falha(p, e.ultima_verificacao, &numero);
    if (!falha.isEmpty()) {
        if (numero == verificacao_operadora && janela.atualiza_listas)
            janela.atualiza_listas();
        mensagem(x, falha, tipo_mensagem::ok, QString());
        return fim_importacao::recusada;
    }

    try {
        for (const passo_importacao passo : e.passos)
            if (executa_passo(x, passo) == fim_passo::abandona) {
                abandona(x);
                return fim_importacao::abandonada;
            }
    } catch (const fechamento_solicitado&) {
        return desfaz(x, QString(), motivo_desfazer::janela_fechada);
    } catch (const std::exception& falha_execucao) {
        if (x.concluida) {
            // A failure of the window itself after completion: never undo a completed run.
            fecha_tudo(x);
            return fim_importacao::concluida;
        }
        return desfaz(x, motivo_de(falha_execucao), motivo_desfazer::falha);
    }
    return fim_importacao::concluida;
}

} // namespace

fim_importacao executa_importacao(const parametros_importacao& p, const edicao& e,
                                  const operacoes_janela& janela, const relogio& hora,
                                  QString* marca, const tempos_execucao& tempos)
{
    execucao x{p, e, janela, tempos};
    x.agora = [&hora] { return hora ? hora() : hora_local(); };
    x.log_sql_ligado = debugar_ligado(le_ini(QStringLiteral("debugar"), arquivo_ini));
    x.inicio = x.hora_marca = x.agora();
    x.marca = marca_execucao(x.hora_marca);
    x.logs.relogio = x.agora;
    x.logs.marca = x.marca;
    const fim_importacao fim = executa(x);
    if (marca)
        *marca = x.marca;
    return fim;
}

} // namespace quorvel
