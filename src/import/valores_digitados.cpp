/*
 * Checks the typed dates and the bill description of an import before they go to the billing
 * database. valor_digitado_invalido tests the fields in a fixed order, with data_digitada_valida
 * deciding on the dates, and returns the message for the first bad one.
 */
#include "import/valores_digitados.h"

#include <QDate>
#include <QRegularExpression>

namespace quorvel {

bool data_digitada_valida(const QString& texto)
{
    static const QRegularExpression forma(QStringLiteral("^([0-9]{2})/([0-9]{2})/([0-9]{4})$"));
    const QRegularExpressionMatch partes = forma.match(texto);
    if (!partes.hasMatch())
        return false;
    const int ano = partes.captured(3).toInt();
    // The pattern fixes only the shape; QDate decides whether the day exists, so 29/02/2028 passes
    // and 29/02/2027 does not.
    return ano >= 1 && QDate(ano, partes.captured(2).toInt(), partes.captured(1).toInt()).isValid();
}

QString valor_digitado_invalido(const parametros_importacao& p, bool com_conta)
{
    // Both values go into one arg() call, so a "%1" typed by the operator stays plain text.
    const auto nao_e_data = [](const QString& campo, const QString& texto) {
        return QStringLiteral("%1 (\"%2\") não é uma data: escreva o dia, o mês e o ano com "
                              "quatro algarismos, dd/mm/aaaa.")
            .arg(campo, texto);
    };
    if (com_conta && !p.vencimento.isEmpty() && !data_digitada_valida(p.vencimento))
        return nao_e_data(QStringLiteral("O Vencimento"), p.vencimento);
    // Exactly 200 passes, 201 is refused.
    if (com_conta && p.descricao_conta.size() > tamanho_descricao_conta)
        return QStringLiteral("A Descrição tem %1 caracteres; o banco de faturamento guarda até "
                              "%2.")
            .arg(p.descricao_conta.size())
            .arg(tamanho_descricao_conta);
    if (!p.data_inicio_nula.isEmpty() && !data_digitada_valida(p.data_inicio_nula))
        return nao_e_data(QStringLiteral("A data de \"Ligações com data de início nula\""),
                          p.data_inicio_nula);
    return QString();
}

} // namespace quorvel
