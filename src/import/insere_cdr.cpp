/*
 * Turns normalised call records into inserts into cdrs and sends them down a Pipeline whose
 * answers come back later, in record order. importa_registro queues the record in estado.em_voo,
 * normalises it and hands it to insere_cdr, which sends the extension count, lets monta_cdr check
 * and bind the values, and then sends the insert or leaves the record out. When a record's last
 * answer is in, its callback takes it off the front of em_voo. That queue therefore tells which
 * record a late database error belongs to. The context from contexto_execucao has to be built
 * first, and termina_envio called after the last record.
 */
#include "import/insere_cdr.h"

#include "database/error.h"
#include "database/error_text.h"
#include "database/value.h"
#include "import/subconsultas.h"

#include <QRegularExpression>
#include <QStringList>

namespace quorvel {
namespace {

// The duration as it is bound: a number read with "." as the decimal point, or the text
// itself for a record that is not sent.
QVariant duracao_ligada(const QString& duracao, int formato_duracao, bool numerica)
{
    // The text becomes whole seconds here ("01:30:00" gives 5400), which is why this format shares
    // the divisor 3600 with plain seconds. A malformed text raises Error.
    if (formato_duracao == duracao_hh_mi_ss)
        return converte_hh_mi_ss(duracao);
    if (!numerica)
        return duracao;
    QString texto = duracao.trimmed();
    // The pattern of duracao_numerica admits a plus sign; it is dropped so that as_double gets
    // "90.5" for " +90.5 ".
    if (texto.startsWith(QLatin1Char('+')))
        texto.remove(0, 1);
    return as_double(Value(texto));
}

} // namespace

QString contagem_ramal()
{
    return QStringLiteral("select count(*) from ramais where numero_a = ?");
}

// The placeholders are positional: a column moved or a "?" added here needs the same change in the
// value list of monta_cdr. The start appears twice, once for DATA_INICIO and once inside DATA_FIM,
// so it is bound twice.
QString insercao_cdr(const Dialect& dialect, int divisor, tratamento_custo custo)
{
    const QString inicio = dialect.date_time_from_text(QStringLiteral("?"));
    // The end date is the start plus a number of days, hence the second division: 5400 seconds /
    // 3600 / 24 is 0.0625 of a day, an hour and a half. With minutes, 90 / 60 / 24 gives the same.
    const QString horas =
        QStringLiteral("(%1 / %2) / 24").arg(dialect.number_parameter()).arg(divisor);
    const QString valor = custo == tratamento_custo::numero_decimal ? dialect.decimal_parameter()
                                                                    : QStringLiteral("?");
    const QString vazio = dialect.empty_text();
    const QString tipo_ligacao =
        sub_select(QStringLiteral("codigo"), QStringLiteral("tipos_ligacao_teste"),
                   QStringLiteral("DESCRICAO"));
    const QStringList linhas{
        QStringLiteral("insert into cdrs (CODIGO, DATA_INICIO, DATA_FIM, NUMERO_B, TIPO_CDR, "
                       "TARIFAVEL, RML_NUMERO_A, TARIF_CODIGO, VALOR_CDR, OPER_CODIGO,"),
        QStringLiteral("TRUNK, ROUTE, PASSWORD, IS_OK, RML_FISICO, RML_LOGICO, GRP_CODIGO, "
                       "CODIGO_USUARIO, CODIGO_TIPO_LIGACAO, CODIGO_OPERADORA,"),
        QStringLiteral("RML_ULT_COMPARTILHAMENTO)"),
        QStringLiteral("values (%1, %2, %3, ?, %4, 'S', ?,")
            .arg(dialect.next_value(QStringLiteral("seq_cdrs")), inicio,
                 dialect.plus_days(inicio, horas), vazio),
        QStringLiteral("%1, %2, '31',")
            .arg(sub_select(QStringLiteral("codigo"), QStringLiteral("tarifacao"),
                            QStringLiteral("nome_configuracao")),
                 valor),
        QStringLiteral("%1, %1, %1, %1, ?, ?,").arg(vazio),
        QStringLiteral("%1,").arg(sub_select(QStringLiteral("GRP_CODIGO"), QStringLiteral("ramais"),
                                             QStringLiteral("numero_a"))),
        QStringLiteral("%1,").arg(sub_select(QStringLiteral("codigo"), QStringLiteral("usuarios"),
                                             QStringLiteral("RML_NUMERO_A"))),
        QStringLiteral("%1, '31', ?)").arg(tipo_ligacao),
    };
    return linhas.join(QLatin1Char('\r'));
}

// Accepts "12", "12.", ".5" and " +3 "; refuses an empty text, "1.2.3" and an exponent. Commas
// have already become points in normaliza_registro, so "1,5" arrives here as "1.5".
bool duracao_numerica(const QString& duracao)
{
    static const QRegularExpression numero(
        QStringLiteral("^ *[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+) *$"));
    return numero.match(duracao).hasMatch();
}

// A text with a single point keeps it as the decimal point, so "1.234" stays 1.234, while
// "-1.234.56" becomes "-1234.56". The work is done on the text, so no digit is lost to floating
// point.
QString custo_decimal(const QString& custo)
{
    // At least one digit is required, which refuses an empty text, "-" and "."; the calls to
    // front() below rely on the text not being empty.
    static const QRegularExpression forma(QStringLiteral("^[+-]?[0-9.]*[0-9][0-9.]*$"));
    if (!forma.match(custo).hasMatch())
        throw Error(QStringLiteral("O custo \"%1\" não é um número.").arg(custo));
    const bool negativo = custo.front() == QLatin1Char('-');
    const bool com_sinal = negativo || custo.front() == QLatin1Char('+');
    const QString digitos = custo.mid(com_sinal ? 1 : 0);
    const qsizetype ponto = digitos.lastIndexOf(QLatin1Char('.'));
    QString inteiro = ponto < 0 ? digitos : digitos.left(ponto);
    const QString fracao = ponto < 0 ? QString() : digitos.mid(ponto + 1);
    // Group separators go first, so that ".5" and "..5" both end with an empty whole part, which
    // becomes "0" and gives "0.5".
    inteiro.remove(QLatin1Char('.'));
    if (inteiro.isEmpty())
        inteiro = QStringLiteral("0");
    // The point is written only when digits follow it: "5." becomes "5". A plus sign is not
    // carried over.
    return (negativo ? QStringLiteral("-") : QString()) + inteiro +
           (fracao.isEmpty() ? QString() : QLatin1Char('.') + fracao);
}

namespace {

// No group separators are allowed here, unlike in custo_decimal: with a comma as separator
// "1234,5" and "1,5e3" pass, but "1.234,5" does not. Any separator other than the comma is treated
// as the point.
bool numero_com_separador(const QString& custo, QChar separador)
{
    static const QRegularExpression com_ponto(
        QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    static const QRegularExpression com_virgula(
        QStringLiteral("^[+-]?([0-9]+(,[0-9]*)?|,[0-9]+)([eE][+-]?[0-9]+)?$"));
    return (separador == QLatin1Char(',') ? com_virgula : com_ponto).match(custo).hasMatch();
}

QString nome_separador(QChar separador)
{
    return separador == QLatin1Char(',') ? QStringLiteral("Utilizar vírgula")
                                         : QStringLiteral("Utilizar ponto");
}

// A cost text as it is sent: empty, or an optional sign, digits, at most one decimal
// character and an optional exponent.
void confere_custo_texto(const QString& custo, const contexto_cdr& contexto)
{
    if (custo.isEmpty() || numero_com_separador(custo, contexto.separador_banco))
        return;
    // The cost is well formed by the operator's choice but not by the database's character, such
    // as "12,50" where the database reads a point. The message then names the option to pick
    // instead of just calling the text invalid.
    if (contexto.separador_banco != contexto.separador_escolhido &&
        numero_com_separador(custo, contexto.separador_escolhido))
        throw Error(QStringLiteral("O custo \"%1\" não é um número para o banco de faturamento, "
                                   "que separa os decimais com \"%2\": escolha \"%3\" em "
                                   "\"Para separar decimal de inteiro:\".")
                        .arg(texto_visivel(custo), contexto.separador_banco,
                             nome_separador(contexto.separador_banco)));
    throw Error(QStringLiteral("O custo \"%1\" não é um número.").arg(texto_visivel(custo)));
}

} // namespace

// The context holds `p` by reference, so the parameters must outlive it.
contexto_cdr contexto_execucao(const Dialect& dialect, const parametros_importacao& p,
                               const QString& nome_tipo_ligacao, const QString& marca,
                               tratamento_custo custo)
{
    contexto_cdr contexto{p, nome_tipo_ligacao, marca, custo,
                          insercao_cdr(dialect, divisor_duracao(p.formato_duracao), custo)};
    contexto.separador_escolhido =
        p.separador_decimal == separador_virgula ? QLatin1Char(',') : QLatin1Char('.');
    // A dialect with no decimal character of its own takes the operator's choice. The two
    // separators are then equal, and the advice to change the option cannot be given.
    contexto.separador_banco = dialect.decimal_character().value_or(contexto.separador_escolhido);
    return contexto;
}

// Takes the record by value because the cost may be rewritten before it is bound. The statement
// and values are filled in even for a record that is left out, since insere_cdr logs them either
// way.
cdr_montado monta_cdr(const contexto_cdr& contexto, registro_normalizado registro)
{
    const parametros_importacao& p = contexto.p;
    cdr_montado cdr;
    // An HH:MI:SS duration counts as numeric because its conversion either yields seconds or
    // raises Error. A bad one therefore stops the run, where a bad duration in another format just
    // leaves the record out.
    cdr.duracao_numerica =
        p.formato_duracao == duracao_hh_mi_ss || duracao_numerica(registro.duracao);
    const QVariant duracao =
        duracao_ligada(registro.duracao, p.formato_duracao, cdr.duracao_numerica);
    cdr.numero_b_aceito = registro.numero_b != QLatin1String("NULO") || p.importar_numero_b_nulo;
    // The decimal conversion runs for every record, so here a bad cost raises Error even when the
    // record would have been left out.
    if (contexto.custo == tratamento_custo::numero_decimal)
        registro.custo = custo_decimal(registro.custo);
    else if (cdr.numero_b_aceito && cdr.duracao_numerica)
        confere_custo_texto(registro.custo, contexto); // only a record sent meets the database
    cdr.instrucao = contexto.insercao;
    // One value for each placeholder of insercao_cdr, in its order: start twice, duration, called
    // number, extension, call type for the tariff lookup, cost, extension four times (two columns,
    // then the group and user lookups), call type again, tag.
    cdr.valores = {registro.data_hora_inicio,
                   registro.data_hora_inicio,
                   duracao,
                   registro.numero_b,
                   registro.ramal,
                   contexto.nome_tipo_ligacao,
                   registro.custo,
                   registro.ramal,
                   registro.ramal,
                   registro.ramal,
                   registro.ramal,
                   contexto.nome_tipo_ligacao,
                   contexto.marca};
    return cdr;
}

// The callbacks keep references to `logs` and `estado` and run after this function has returned,
// so both must live until the pipeline has been drained.
void insere_cdr(Pipeline& envio, logs_execucao& logs, const contexto_cdr& contexto,
                estado_cdr& estado, registro_normalizado registro, qint64 registros_lidos,
                const std::function<void()>& concluido)
{
    // A line is due once for each stretch of one unregistered extension.
    const bool ramal_novo = registro.ramal != estado.ultimo_ramal;
    // `ramal_novo` and the extension are captured by value: when the answer arrives,
    // estado.ultimo_ramal may already be that of a later record. For unregistered extensions A, A,
    // B, A the log gets lines for A, B and A, while the set holds A and B.
    envio.send(contagem_ramal(), {registro.ramal},
               [&logs, &estado, ramal = registro.ramal, ramal_novo](const Recordset& contagem) {
                   if (as_int16(contagem.value(0)) == 0 && ramal_novo) {
                       grava_log(logs, QStringLiteral("Ramal ") + texto_visivel(ramal) +
                                           QStringLiteral(" não está cadastrado.\r"));
                       estado.ramais_nao_cadastrados.insert(ramal);
                   }
               });
    estado.ultimo_ramal = registro.ramal;

    // Copied before the record is moved into monta_cdr, because the line for an invalid duration
    // still needs it.
    const QString duracao = registro.duracao;
    const cdr_montado cdr = monta_cdr(contexto, std::move(registro));
    grava_sql(logs, cdr.instrucao, cdr.valores);
    if (cdr.numero_b_aceito && cdr.duracao_numerica) {
        envio.send(cdr.instrucao, cdr.valores, [&estado, concluido](const Recordset&) {
            ++estado.enviados;
            concluido();
        });
        return;
    }
    // Nothing is sent for this record, but its count is still due. Queuing the step keeps its log
    // line and its `concluido` in record order.
    envio.then([&logs, &estado, concluido, duracao, registros_lidos,
                duracao_numerica = cdr.duracao_numerica] {
        ++estado.nao_enviados;
        // "Ignorar" for a missing called number is the operator's choice; a bad duration is
        // not.
        if (!duracao_numerica)
            grava_log(logs, QStringLiteral("Registro %1 não importado: duração inválida (%2).")
                                .arg(registros_lidos)
                                .arg(texto_visivel(duracao)));
        concluido();
    });
}

namespace {

// What the source row held at a position, as the operator would look for it; of a date with
// a time of day (one column for the start date and time) the part the position stands for.
enum class parte_inicio { inteiro, data, hora };

QString valor_origem(const Value& valor, parte_inicio parte = parte_inicio::inteiro)
{
    if (is_null(valor))
        return QStringLiteral("nulo");
    const auto* stamp = std::get_if<DateTime>(&valor);
    if (stamp && stamp->date && parte == parte_inicio::data)
        return stamp->date->toString(QStringLiteral("dd/MM/yyyy"));
    if (stamp && stamp->date && parte == parte_inicio::hora)
        return stamp->time.toString(QStringLiteral("HH:mm:ss"));
    return as_text(valor);
}

// "registro 3 da origem (ramal "2201", início "06/01/2006 09:05:00")": the record as the
// operator can find it in the source table.
QString descricao_registro(const registro_em_voo& registro)
{
    // An empty date or time is taken out before joining, so the start has no stray blank at either
    // end.
    QStringList inicio{valor_origem(registro.data, parte_inicio::data),
                       valor_origem(registro.hora, parte_inicio::hora)};
    inicio.removeAll(QString());
    // Both texts go into one arg call, so a "%3" inside the extension is not taken for a
    // placeholder.
    return QStringLiteral("registro %1 da origem (ramal \"%2\", início \"%3\")")
        .arg(registro.numero)
        .arg(texto_visivel(valor_origem(registro.ramal)),
             texto_visivel(inicio.join(QLatin1Char(' '))));
}

// An answer of the billing database, or the connection it came on, rather than a value of
// the record the loop is at: it belongs to the oldest record still in flight.
// The connection broke: by its kind, or by its words where the driver gives no kind.
bool perdida(const Error& erro)
{
    return erro.categoria() == categoria_falha::conexao_perdida ||
           connection_lost(erro.description(), erro.native_code());
}

// Errors raised here for a bad value are built from a text alone, with no statement. A lost
// connection is tested apart because it may carry none either.
bool do_banco(const Error& erro)
{
    return !erro.statement().isEmpty() || perdida(erro);
}

Error erro_do_registro(const Error& erro, const registro_em_voo& registro,
                       const contexto_cdr& contexto)
{
    QString causa = erro.description();
    categoria_falha categoria = erro.categoria();
    // The kind is worked out again from the words and native code, and a lost connection takes
    // precedence over an ended lock wait. The refined kind goes into the new Error for the
    // callers.
    if (perdida(erro))
        categoria = categoria_falha::conexao_perdida;
    else if (lock_wait_ended(causa, erro.native_code()))
        categoria = categoria_falha::espera_esgotada;
    const QString frase = failure_sentence(categoria);
    // A sentence for the kind of failure wins over the statement. Without one, the text of the
    // statement decides: the run's insert, or else the extension count, the other statement sent
    // here.
    if (!frase.isEmpty())
        causa.prepend(frase + QLatin1Char('\n'));
    else if (erro.statement() == contexto.insercao)
        causa.prepend(QStringLiteral("O banco de faturamento recusou a inclusão do registro na "
                                     "tabela cdrs.\n"));
    else if (!erro.statement().isEmpty())
        causa.prepend(QStringLiteral("O banco de faturamento recusou a consulta do ramal na "
                                     "tabela ramais.\n"));
    return Error(QStringLiteral("Não foi possível importar o %1.\n%2")
                     .arg(descricao_registro(registro), causa),
                 erro.native_code(), erro.statement(), categoria);
}

} // namespace

Error erro_registro(const Error& erro, const registro_em_voo& registro,
                    const contexto_cdr& contexto)
{
    return erro_do_registro(erro, registro, contexto);
}

void importa_registro(Pipeline& envio, logs_execucao& logs, const contexto_cdr& contexto,
                      estado_cdr& estado, const Recordset& linha,
                      const parametros_importacao& p_normalizador, qint64 registros_lidos,
                      const std::function<void()>& concluido)
{
    // The source values are copied before normalising, so that a record whose date cannot be read
    // can still be named, and so that they outlast the row once the source moves on.
    estado.em_voo.push_back({registros_lidos, linha.value(1), linha.value(2), linha.value(3)});
    try {
        insere_cdr(envio, logs, contexto, estado, normaliza_registro(linha, p_normalizador),
                   registros_lidos, [&estado, concluido] {
                       estado.em_voo.pop_front();
                       concluido();
                   });
    } catch (const LogError&) {
        throw; // a failure of the run, not of the record it was at
    } catch (const Error& erro) {
        // With records 5, 6 and 7 in flight, a refused insert met while handling 7 belongs to 5,
        // the front; a bad date found in 7 belongs to the back.
        throw erro_do_registro(erro, do_banco(erro) ? estado.em_voo.front() : estado.em_voo.back(),
                               contexto);
    }
}

void termina_envio(Pipeline& envio, const contexto_cdr& contexto, const estado_cdr& estado)
{
    espera_respostas(contexto, estado, [&envio] { envio.finish(); });
}

void espera_respostas(const contexto_cdr& contexto, const estado_cdr& estado,
                      const std::function<void()>& espera)
{
    try {
        espera();
    } catch (const LogError&) {
        throw;
    } catch (const Error& erro) {
        // With no record in flight there is none to blame, as when a commit fails after every
        // answer has arrived, so the error passes on unchanged. This test also guards the front()
        // below.
        if (estado.em_voo.empty() || !do_banco(erro))
            throw;
        throw erro_do_registro(erro, estado.em_voo.front(), contexto);
    }
}

} // namespace quorvel
