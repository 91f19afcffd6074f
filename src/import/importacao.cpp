#include "import/importacao.h"

#include "database/connection.h"
#include "database/error.h"
#include "database/source/source_connection.h"
#include "database/value.h"
#include "import/conta_telefonica.h"
#include "import/insere_cdr.h"
#include "import/normaliser.h"
#include "import/run_logs.h"
#include "import/source_query.h"
#include "import/tipo_ligacao.h"
#include "profiles/ini_file.h"

#include <memory>
#include <optional>

namespace quorvel {
namespace {

const QString arquivo_ini = QStringLiteral("quorvel.ini");

// The check that fails while no operator is chosen: the lists may be empty for want of a refresh.
constexpr int verificacao_operadora = 10;

// The operator closed the window during the run.
struct fechamento_solicitado
{
};

// Everything one run holds, from the press to its end.
struct execucao
{
    const parametros_importacao& p;
    const edicao& e;
    const operacoes_janela& janela;
    QString marca = {};
    bool log_sql_ligado = false;
    QString conta_fatura = {};
    std::unique_ptr<Connection> faturamento = {};
    std::unique_ptr<SourceConnection> origem = {};
    logs_execucao logs = {};
    std::optional<resultado_origem> registros = {}; // the count and the record query
    bool conta_inserida = false;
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
        x.janela.mostra_mensagem(texto, tipo, titulo);
}

// One pass over the window's pending events; the operator may have closed it meanwhile.
void processa_eventos(const execucao& x)
{
    if (x.janela.processa_eventos)
        x.janela.processa_eventos();
    if (x.janela.fechamento_pedido && x.janela.fechamento_pedido())
        throw fechamento_solicitado{};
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

// The normaliser's view of the inputs: the compact edition treats the cost as with "." chosen.
parametros_importacao parametros_normalizador(const execucao& x)
{
    parametros_importacao p = x.p;
    if (x.e.custo == tratamento_custo::numero_decimal)
        p.separador_decimal = 1;
    return p;
}

void carrega_registros(execucao& x)
{
    if (!x.registros)
        throw Error(QStringLiteral("A consulta ao arquivo de origem não foi feita."));
    resultado_origem& resultado = *x.registros;
    const parametros_importacao p_normalizador = parametros_normalizador(x);
    const contexto_cdr contexto = contexto_execucao(
        faturamento(x).dialect(), x.p,
        nome_tipo_ligacao(x.conta_fatura, x.p.descricao_operadora.texto), x.marca, x.e.custo);
    estado_cdr estado;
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
                importa_registro(
                    envio, x.logs, contexto, estado, linha, p_normalizador, lidos,
                    [&x, &resultado, &total, lidos] {
                        status(x,
                               QStringLiteral("Importado registro %1 de %2").arg(lidos).arg(total));
                        progresso(x, double(lidos), resultado.total_registros);
                    });
            } catch (...) {
                // The records sent before this one come first: their lines, and their failure
                // when one of them failed.
                termina_envio(envio, contexto, estado);
                throw;
            }
        }
        termina_envio(envio, contexto, estado);
    }
    x.registros.reset();
    origem(x).check_unchanged(); // the records all came from the file the period was read from

    // Completion.
    const QString atualizacao = atualizacao_conclusao(faturamento(x).dialect(), x.marca);
    grava_sql(x.logs, atualizacao);
    faturamento(x).execute(atualizacao);
    grava_log(x.logs, QStringLiteral("Importação concluída: %1 registros importados, %2 não "
                                     "importados, %3 ramais não cadastrados.")
                          .arg(estado.enviados)
                          .arg(estado.nao_enviados)
                          .arg(estado.ramais_nao_cadastrados));
    fecha_logs(x.logs);
    status(x, QStringLiteral("Importação concluída"));
    progresso(x, 0, 0);
    habilita_importar(x, true);
    x.faturamento.reset();
    x.origem.reset();
}

// Runs one step; false when the run ended by abandon.
bool executa_passo(execucao& x, passo_importacao passo)
{
    switch (passo) {
    case passo_importacao::inicializa:
        status(x, QStringLiteral("Inicializando..."));
        processa_eventos(x);
        break;
    case passo_importacao::abre_faturamento:
        x.faturamento = std::make_unique<Connection>();
        x.faturamento->open(x.p.usuario, x.p.senha, x.p.banco);
        break;
    case passo_importacao::abre_origem:
        x.origem = std::make_unique<SourceConnection>();
        x.origem->open(x.p.caminho_mdb);
        break;
    case passo_importacao::abre_logs:
        abre_logs(x.logs, x.log_sql_ligado);
        break;
    case passo_importacao::conta_telefonica:
        if (registra_conta_telefonica(faturamento(x), origem(x), x.logs, x.p, x.marca, x.janela) ==
            resultado_conta::abandonada)
            return false;
        x.conta_inserida = true;
        break;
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
        break;
    }
    return true;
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

// Sends one statement of the undoing; gives the reason when it fails.
std::optional<QString> desfaz_com(execucao& x, const QString& instrucao)
{
    try {
        grava_sql(x.logs, instrucao);
    } catch (const std::exception&) {
        // A log that cannot be written must not keep the run's rows in the database.
    }
    try {
        x.faturamento->execute(instrucao);
        return std::nullopt;
    } catch (const std::exception& falha) {
        return description_of(falha);
    }
}

// Undoing: deletes what the run wrote to the billing database, closes everything, and shows
// the run's error (and, when the undoing failed too, why and what remains).
void desfaz(execucao& x, const QString& erro, bool mostra_caixa)
{
    QString falha_desfazer;
    if (x.faturamento && x.faturamento->state() == 1) {
        status(x, QStringLiteral("Erro, as alterações estão sendo desfeitas..."));
        if (const auto falha = desfaz_com(x, exclusao_cdrs(x.marca)))
            falha_desfazer =
                QStringLiteral("Não foi possível desfazer a importação: %1\nOs registros com a "
                               "marca de execução %2 continuam na tabela cdrs.")
                    .arg(*falha, x.marca);
        else if (x.conta_inserida)
            if (const auto falha_conta = desfaz_com(x, exclusao_conta_telefonica(x.marca)))
                falha_desfazer = QStringLiteral("Não foi possível desfazer a importação: %1\nA "
                                                "conta com a marca de execução %2 continua na "
                                                "tabela contas_telefonicas.")
                                     .arg(*falha_conta, x.marca);
    }
    fecha_tudo(x);
    if (mostra_caixa)
        mensagem(x,
                 falha_desfazer.isEmpty() ? erro : erro + QStringLiteral("\n\n") + falha_desfazer,
                 tipo_mensagem::erro_critico, QStringLiteral("Erro"));
    status(x, QString());
    progresso(x, 0, 0);
    habilita_importar(x, true);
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

void executa_importacao(const parametros_importacao& p, const edicao& e,
                        const operacoes_janela& janela, const relogio& relogio)
{
    const auto agora = [&relogio] { return relogio ? relogio() : hora_local(); };
    execucao x{p, e, janela};
    x.log_sql_ligado = debugar_ligado(le_ini(QStringLiteral("debugar"), arquivo_ini));
    x.marca = marca_execucao(agora());
    x.logs.relogio = agora;

    int numero = 0;
    const QString falha = verificacao_falha(p, e.ultima_verificacao, &numero);
    if (!falha.isEmpty()) {
        if (numero == verificacao_operadora && janela.atualiza_listas)
            janela.atualiza_listas();
        mensagem(x, falha, tipo_mensagem::ok, QString());
        return;
    }

    try {
        for (const passo_importacao passo : e.passos)
            if (!executa_passo(x, passo)) {
                abandona(x);
                return;
            }
    } catch (const fechamento_solicitado&) {
        desfaz(x, QString(), false);
    } catch (const std::exception& falha_execucao) {
        desfaz(x, description_of(falha_execucao), true);
    }
}

} // namespace quorvel
