#include "import/importacao.h"

#include "database/connection.h"
#include "database/error.h"
#include "database/error_text.h"
#include "database/value.h"
#include "import/conta_telefonica.h"
#include "import/desfazimento.h"
#include "import/diario_importacao.h"
#include "import/execucao.h"
#include "import/insere_cdr.h"
#include "import/insere_cdr_lotes.h"
#include "import/normaliser.h"
#include "import/reserva_marca.h"
#include "import/run_logs.h"
#include "import/source_query.h"
#include "import/tipo_ligacao.h"
#include "import/trava_faturamento.h"
#include "import/valores_digitados.h"
#include "profiles/ini_file.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace quorvel {
namespace {

const QString arquivo_ini = QStringLiteral("quorvel.ini");

// The check that fails while no operator is chosen: the lists may be empty for want of a refresh.
constexpr int verificacao_operadora = 10;

// How a step ends: the run goes on, or it ends by abandon (the operator answered No).
enum class fim_passo { segue, abandona };

// The singular serves for exactly 1, so zero takes the plural: "0 não importados".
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

// Every source record through the normaliser and the call-record insert. A run whose tag is
// not reserved yet (no bill header) reserves it under the billing database's lock, which it
// lets go once its first call record, its first tagged write, is in: until then each
// statement waits for its answer. From then on they travel pipelined, or on an ODBC
// connection in batches of arrays, committed every registros_por_transacao records.
void carrega_registros(execucao& x)
{
    if (!x.registros)
        throw Error(QStringLiteral("A consulta ao arquivo de origem não foi feita."));
    if (!x.marca_reservada) {
        toma_trava(faturamento(x));
        reserva_marca(x);
    }
    resultado_origem& resultado = *x.registros;
    const parametros_importacao p_normalizador = parametros_normalizador(x.p, x.e.custo);
    const contexto_cdr contexto = contexto_execucao(
        faturamento(x).dialect(), x.p,
        nome_tipo_ligacao(x.conta_fatura, x.p.descricao_operadora.texto), x.marca, x.e.custo);
    const QString total = plain_decimal(resultado.total_registros);
    const auto concluido = [&x, &resultado, &total](qint64 lidos) {
        status(x, QStringLiteral("Importado registro %1 de %2").arg(lidos).arg(total));
        progresso(x, double(lidos), resultado.total_registros);
    };
    Recordset& linhas = resultado.registros;
    qint64 lidos = 0;
    const auto importa = [&](Pipeline& envio) {
        try {
            processa_eventos(x);
            ++lidos;
            x.cdrs_enviados = true;
            importa_registro(envio, x.logs, contexto, x.estado, linhas, p_normalizador, lidos,
                             [concluido, lidos] { concluido(lidos); });
        } catch (...) {
            // The records sent before this one come first: their lines, and their failure
            // when one of them failed.
            termina_envio(envio, contexto, x.estado);
            throw;
        }
    };
    if (faturamento(x).in_transaction()) {
        Pipeline um_a_um(faturamento(x), 0);
        for (; !linhas.eof() && x.estado.enviados == 0; linhas.move_next())
            importa(um_a_um);
        // The tag's reservation takes effect with the first record (or ends here, when no
        // record was sent).
        faturamento(x).commit();
    }
    const int por_transacao = x.registros_por_transacao;
    if (faturamento(x).odbc() && x.e.registros_em_voo > 0) {
        const passos_registro passos{[&x] {
                                         processa_eventos(x);
                                         x.cdrs_enviados = true;
                                     },
                                     concluido};
        carrega_em_lotes(faturamento(x), x.logs, contexto, x.estado, linhas, p_normalizador, lidos,
                         x.e.registros_em_voo, por_transacao, passos);
    } else {
        // Up to two statements a record, its extension count and its insert; the pipeline
        // ends before completion is sent.
        Pipeline envio(faturamento(x), 2 * x.e.registros_em_voo, por_transacao > 1);
        for (; !linhas.eof(); linhas.move_next()) {
            importa(envio);
            if (por_transacao > 1 && lidos % por_transacao == 0)
                espera_respostas(contexto, x.estado, [&envio] { envio.sync_point(); });
        }
        espera_respostas(contexto, x.estado, [&envio] { envio.commit(); });
    }
    x.registros.reset();
    origem(x).check_unchanged(); // the records all came from the file the period was read from
}

// What follows the completion update. Nothing here undoes the run: a failure is reported
// beside the news that the import completed, and so is `aviso` when there is one.
void encerra_concluida(execucao& x, const QString& aviso = {})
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
        if (x.trava_do_diario)
            x.trava_do_diario->apaga();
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
                 (aviso.isEmpty() ? QString() : aviso + QLatin1Char('\n')) +
                     QStringLiteral("A importação foi concluída: os registros estão no banco de "
                                    "faturamento (%1). Mas:\n")
                         .arg(resumo) +
                     falhas.join(QLatin1Char('\n')),
                 tipo_mensagem::erro_critico, QStringLiteral("Erro"));
    else if (!aviso.isEmpty())
        mensagem(x, aviso, tipo_mensagem::ok, QString());
}

// Completion: clears the tag from the run's call records. Once that update has taken effect
// the run is complete, whatever fails afterwards.
void conclui(execucao& x)
{
    reserva_marca(x);
    const QString atualizacao = atualizacao_conclusao(faturamento(x).dialect(), x.marca);
    grava_sql(x.logs, atualizacao);
    anota_fase_diario(x.marca, fase_diario::concluindo);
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
        // While the connection waits for the server, the window's events pass, and a close
        // (or a signal on a terminal) ends the wait at once: the run is then undone.
        x.faturamento->open(credenciais_de(x.p), limites_conexao(x.tempos),
                            {[&x] { processa_eventos(x); }, std::nullopt});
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
                              nome_tipo_ligacao(x.conta_fatura, x.p.descricao_operadora.texto),
                              x.p.descricao_operadora.texto);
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

void abandona(execucao& x)
{
    // desfaz is not called on this way out, so a step may answer `abandona` only while the run has
    // written nothing that must be removed.
    status(x, QString());
    fecha_tudo(x);
}

// Undoing; or completion, when undoing finds that the completion update took effect before
// its answer was lost.
fim_importacao desfaz_ou_conclui(execucao& x, const QString& erro, motivo_desfazer motivo)
{
    const fim_importacao fim = desfaz(x, erro, motivo);
    if (fim == fim_importacao::concluida)
        encerra_concluida(
            x, motivo == motivo_desfazer::falha
                   ? QStringLiteral("A resposta do banco de faturamento à conclusão se perdeu "
                                    "(%1), mas a conclusão foi efetivada: a importação está "
                                    "concluída, com todos os registros e a conta cadastrada.")
                         .arg(erro)
                   : QString());
    return fim;
}

} // namespace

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
    // The choices of the last four checks, as one message names them when several are missing.
    const char* const escolhas[] = {"a operadora", "o tipo", "o cliente",
                                    ("qual caracter deve ser utilizado para separar inteiro de "
                                     "decimal")};
    const int primeira_escolha = int(std::size(verificacoes)) - int(std::size(escolhas));
    const int ultima = std::min(int(std::size(verificacoes)), ultima_verificacao);
    for (int i = 0; i < ultima; ++i) {
        if (!verificacoes[i].first)
            continue;
        if (numero)
            *numero = i + 1;
        // A missing choice comes with every other choice still missing, in one message.
        QStringList faltam;
        for (int j = std::max(i, primeira_escolha); i >= primeira_escolha && j < ultima; ++j)
            if (verificacoes[j].first)
                faltam << QString::fromUtf8(escolhas[j - primeira_escolha]);
        if (faltam.size() > 1) {
            const QString ultima_escolha = faltam.takeLast();
            return QStringLiteral("Selecione %1 e %2.")
                .arg(faltam.join(QStringLiteral(", ")), ultima_escolha);
        }
        return QString::fromUtf8(verificacoes[i].second);
    }
    // Then the typed values the databases would misread: the bill's ones where the edition
    // checks the bill's type and client.
    const QString invalido = valor_digitado_invalido(p, ultima_verificacao > verificacao_operadora);
    if (!invalido.isEmpty() && numero)
        *numero = int(std::size(verificacoes)) + 1;
    return invalido;
}

// Finds the rows by the column that insercao_cdr fills last with the tag. The tag is part of the
// text instead of being bound, which its 14 digits allow, so the logged statement is exactly the
// executed one.
QString atualizacao_conclusao(const Dialect& dialect, const QString& marca)
{
    return QStringLiteral("update cdrs set RML_ULT_COMPARTILHAMENTO=%1 where "
                          "RML_ULT_COMPARTILHAMENTO='%2'")
        .arg(dialect.empty_text(), marca);
}

WaitLimits limites_conexao(const tempos_execucao& tempos)
{
    return {tempos.espera_bloqueio, tempos.espera_conexao, tempos.rede_silenciosa,
            tempos.folga_resposta};
}

std::optional<int> le_registros_por_transacao(const QString& texto)
{
    if (texto.isEmpty())
        return 1;
    bool numero = false;
    const int valor = texto.toInt(&numero);
    if (!numero || valor < 1 || texto.trimmed() != texto)
        return std::nullopt;
    return valor;
}

QString texto_limitado(const QString& texto, qsizetype maximo)
{
    if (texto.size() <= maximo)
        return texto;
    // The "…" counts towards the limit: with `maximo` 10, a text of 12 becomes its first 9
    // characters and the mark. If the cut would split a surrogate pair, both halves go and 8
    // remain.
    qsizetype corte = maximo - 1;
    if (corte > 0 && texto.at(corte).isLowSurrogate())
        --corte; // never half a character
    return texto.left(corte) + QChar(0x2026);
}

// A description of blanks alone counts as none. The native code is then the next best thing to
// report, and only an Error carries one.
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

// What the operator reads of a failure: a connection lost, a busy server or a wait that
// ended say so in the program's own sentence first, whichever statement met them.
QString mensagem_da_falha(const std::exception& falha)
{
    const QString motivo = motivo_de(falha);
    const auto* erro = dynamic_cast<const Error*>(&falha);
    const QString frase = erro ? failure_sentence(erro->categoria()) : QString();
    if (frase.isEmpty() || motivo.contains(frase))
        return motivo;
    return frase + QLatin1Char('\n') + motivo;
}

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
    if (x.registros_por_transacao < 1) {
        mensagem(x,
                 QStringLiteral("A chave registros_por_transacao de quorvel.ini deve ser um "
                                "número inteiro a partir de 1."),
                 tipo_mensagem::ok, QString());
        return fim_importacao::recusada;
    }

    try {
        for (const passo_importacao passo : e.passos)
            if (executa_passo(x, passo) == fim_passo::abandona) {
                abandona(x);
                return fim_importacao::abandonada;
            }
    } catch (const fechamento_solicitado&) {
        return desfaz_ou_conclui(x, QString(), motivo_desfazer::janela_fechada);
    } catch (const std::exception& falha_execucao) {
        if (x.concluida) {
            // A failure of the window itself after completion: never undo a completed run.
            fecha_tudo(x);
            return fim_importacao::concluida;
        }
        if (janela.falha_da_execucao)
            janela.falha_da_execucao(falha_execucao);
        return desfaz_ou_conclui(x, mensagem_da_falha(falha_execucao), motivo_desfazer::falha);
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
    const QString por_transacao =
        tempos.registros_por_transacao > 0
            ? QString::number(tempos.registros_por_transacao)
            : le_ini(QStringLiteral("registros_por_transacao"), arquivo_ini);
    x.registros_por_transacao = le_registros_por_transacao(por_transacao).value_or(0);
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
