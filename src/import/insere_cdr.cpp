#include "import/insere_cdr.h"

#include "database/error.h"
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
    if (formato_duracao == 2)
        return converte_hh_mi_ss(duracao);
    if (!numerica)
        return duracao;
    QString texto = duracao.trimmed();
    if (texto.startsWith(QLatin1Char('+')))
        texto.remove(0, 1);
    return as_double(Value(texto));
}

} // namespace

QString contagem_ramal()
{
    return QStringLiteral("select count(*) from ramais where numero_a = ?");
}

QString insercao_cdr(const Dialect& dialect, int divisor, tratamento_custo custo)
{
    const QString inicio = dialect.date_time_from_text(QStringLiteral("?"));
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

bool duracao_numerica(const QString& duracao)
{
    static const QRegularExpression numero(
        QStringLiteral("^ *[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+) *$"));
    return numero.match(duracao).hasMatch();
}

QString custo_decimal(const QString& custo)
{
    static const QRegularExpression forma(QStringLiteral("^[+-]?[0-9.]*[0-9][0-9.]*$"));
    if (!forma.match(custo).hasMatch())
        throw Error(QStringLiteral("O custo \"%1\" não é um número.").arg(custo));
    const bool negativo = custo.front() == QLatin1Char('-');
    const bool com_sinal = negativo || custo.front() == QLatin1Char('+');
    const QString digitos = custo.mid(com_sinal ? 1 : 0);
    const qsizetype ponto = digitos.lastIndexOf(QLatin1Char('.'));
    QString inteiro = ponto < 0 ? digitos : digitos.left(ponto);
    const QString fracao = ponto < 0 ? QString() : digitos.mid(ponto + 1);
    inteiro.remove(QLatin1Char('.'));
    if (inteiro.isEmpty())
        inteiro = QStringLiteral("0");
    return (negativo ? QStringLiteral("-") : QString()) + inteiro +
           (fracao.isEmpty() ? QString() : QLatin1Char('.') + fracao);
}

contexto_cdr contexto_execucao(const Dialect& dialect, const parametros_importacao& p,
                               const QString& nome_tipo_ligacao, const QString& marca,
                               tratamento_custo custo)
{
    return contexto_cdr{p, nome_tipo_ligacao, marca, custo,
                        insercao_cdr(dialect, divisor_duracao(p.formato_duracao), custo)};
}

cdr_montado monta_cdr(const contexto_cdr& contexto, registro_normalizado registro)
{
    const parametros_importacao& p = contexto.p;
    cdr_montado cdr;
    cdr.duracao_numerica = p.formato_duracao == 2 || duracao_numerica(registro.duracao);
    const QVariant duracao =
        duracao_ligada(registro.duracao, p.formato_duracao, cdr.duracao_numerica);
    if (contexto.custo == tratamento_custo::numero_decimal)
        registro.custo = custo_decimal(registro.custo);
    cdr.instrucao = contexto.insercao;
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
    cdr.numero_b_aceito = registro.numero_b != QLatin1String("NULO") || p.importar_numero_b_nulo;
    return cdr;
}

void insere_cdr(Pipeline& envio, logs_execucao& logs, const contexto_cdr& contexto,
                estado_cdr& estado, registro_normalizado registro, qint64 registros_lidos,
                const std::function<void()>& concluido)
{
    // A line is due once for each stretch of one unregistered extension.
    const bool ramal_novo = registro.ramal != estado.ultimo_ramal;
    envio.send(contagem_ramal(), {registro.ramal},
               [&logs, &estado, ramal = registro.ramal, ramal_novo](const Recordset& contagem) {
                   if (as_int16(contagem.value(0)) == 0 && ramal_novo) {
                       grava_log(logs, QStringLiteral("Ramal ") + ramal +
                                           QStringLiteral(" não está cadastrado.\r"));
                       estado.ramais_nao_cadastrados.insert(ramal);
                   }
               });
    estado.ultimo_ramal = registro.ramal;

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
    envio.then([&logs, &estado, concluido, duracao, registros_lidos,
                duracao_numerica = cdr.duracao_numerica] {
        ++estado.nao_enviados;
        // "Ignorar" for a missing called number is the operator's choice; a bad duration is
        // not.
        if (!duracao_numerica)
            grava_log(logs, QStringLiteral("Registro %1 não importado: duração inválida (%2).")
                                .arg(registros_lidos)
                                .arg(duracao));
        concluido();
    });
}

} // namespace quorvel
