#include "import/normaliser.h"

#include "database/error.h"
#include "database/value.h"

#include <QDate>
#include <QStringList>
#include <QtNumeric>
#include <cmath>
#include <limits>

namespace quorvel {
namespace {

const QString nulo = QStringLiteral("NULO");

// The first half of a text, the half rounded to the nearest whole number and a half going
// to the even one: the source writes the called number twice.
QString first_half(const QString& text)
{
    const qsizetype whole = text.size() / 2;
    const bool odd = text.size() % 2 != 0;
    return text.left(odd && whole % 2 != 0 ? whole + 1 : whole);
}

// Blanks only: other white space (a tab, a line break) stays in the text.
QString trim_blanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == QLatin1Char(' '))
        ++first;
    while (last > first && text[last - 1] == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

Error bad_date(const QString& data, const QString& why)
{
    return Error(QStringLiteral("A data \"%1\" é inválida: %2").arg(data, why));
}

qint16 date_number(const QString& part, const QString& data)
{
    try {
        return as_int16(Value(part));
    } catch (const Error& error) {
        throw bad_date(data, error.description());
    }
}

QString date_part(const QString& part, qint16 number)
{
    QString text = part;
    // A part below 10 gets a leading zero; one that had its own zero loses the extra one.
    if (number < 10)
        text.prepend(QLatin1Char('0'));
    if (text.startsWith(QLatin1String("00")))
        text = text.mid(1, 4);
    return text;
}

// Both billing databases take only real days of the years 1 to 9999 the same way: one of them
// would read day 0 of year 0 as a day before Christ, or 31/02 as a date of March.
void check_calendar(qint16 day, qint16 month, qint16 year, const QString& data)
{
    if (year < 1 || year > 9999)
        throw bad_date(data,
                       QStringLiteral("o ano %1 está fora do intervalo de 1 a 9999.").arg(year));
    if (month < 1 || month > 12)
        throw bad_date(data, QStringLiteral("o mês %1 não existe.").arg(month));
    if (!QDate(year, month, day).isValid())
        throw bad_date(
            data, QStringLiteral("o mês %1 de %2 não tem o dia %3.").arg(month).arg(year).arg(day));
}

qint32 duration_part(const QString& part, const QString& duracao)
{
    const auto refuse = [&](const QString& why) {
        return Error(QStringLiteral("A duração \"%1\" é inválida: %2").arg(duracao, why));
    };
    double number = 0;
    try {
        number = as_double(Value(part));
    } catch (const Error& error) {
        throw refuse(error.description());
    }
    if (number != std::trunc(number))
        throw refuse(QStringLiteral("\"%1\" não é um número inteiro.").arg(part));
    if (number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        throw refuse(
            QStringLiteral("\"%1\" está fora do intervalo de números inteiros.").arg(part));
    return qint32(number);
}

// A null can only be read as text where the source query gave it no substitute.
QString text_at(const Recordset& linha, int position, const QString& coluna)
{
    const Value& value = linha.value(position);
    if (is_null(value))
        throw Error(
            QStringLiteral("O valor da coluna [%1] é nulo num registro da origem.").arg(coluna));
    return as_text(value);
}

// A Date/Time value that holds both a date and a time of day (one column named for the
// start date and the start time) gives its date to the date position and its time to the
// time position; other values are read as text.
QString date_text_at(const Recordset& linha, int position, const QString& coluna)
{
    if (const auto* stamp = std::get_if<DateTime>(&linha.value(position)); stamp && stamp->date)
        return stamp->date->toString(QStringLiteral("dd/MM/yyyy"));
    return text_at(linha, position, coluna);
}

QString time_text_at(const Recordset& linha, int position, const QString& coluna)
{
    if (const auto* stamp = std::get_if<DateTime>(&linha.value(position)); stamp && stamp->date)
        return stamp->time.toString(QStringLiteral("HH:mm:ss"));
    return text_at(linha, position, coluna);
}

} // namespace

QString normaliza_data_hora(const QString& data, const QString& hora)
{
    const QStringList parts = data.split(QLatin1Char('/'));
    if (parts.size() < 3)
        throw Error(QStringLiteral("A data \"%1\" é inválida: não tem dia, mês e ano separados "
                                   "por \"/\".")
                        .arg(data));
    QString time = hora;
    time.remove(QLatin1Char(':'));
    // A one-digit hour ("9:05:00") gets its zero, or the database would read hour 90.
    if (hora.indexOf(QLatin1Char(':')) == 1 && time.size() == 5)
        time.prepend(QLatin1Char('0'));
    const qint16 day = date_number(parts[0], data);
    const qint16 month = date_number(parts[1], data);
    const qint16 year = date_number(parts[2], data);
    check_calendar(day, month, year, data);
    return date_part(parts[0], day) + QLatin1Char('/') + date_part(parts[1], month) +
           QLatin1Char('/') + date_part(parts[2], year) + QLatin1Char(' ') + time;
}

registro_normalizado normaliza_registro(const Recordset& linha, const parametros_importacao& p)
{
    registro_normalizado registro;

    registro.numero_b = first_half(text_at(linha, 0, p.coluna_numero_b));
    if (registro.numero_b == QLatin1String("NU"))
        registro.numero_b = nulo;

    registro.ramal = text_at(linha, 1, p.coluna_ramal);
    registro.ramal.remove(QLatin1Char(' '));

    const QString data = date_text_at(linha, 2, p.coluna_data_inicio);
    // A null start date arrives as the window's field, so an empty one is that field's fault.
    if (data.isEmpty() && p.data_inicio_nula.isEmpty())
        throw Error(
            QStringLiteral("A data de início está vazia ou é nula na coluna \"%1\", e o campo "
                           "de \"Ligações com data de início nula\" está vazio: escreva "
                           "nele a data a usar nesses registros (dd/mm/aaaa).")
                .arg(p.coluna_data_inicio));
    registro.data_hora_inicio =
        normaliza_data_hora(data, time_text_at(linha, 3, p.coluna_hora_inicio));

    registro.duracao = text_at(linha, 4, p.coluna_duracao);
    if (registro.duracao.isEmpty())
        registro.duracao = QStringLiteral("0");
    registro.duracao.replace(QLatin1Char(','), QLatin1Char('.'));

    // The cost has no substitute: a null one fails the run.
    QString custo = text_at(linha, 5, p.coluna_custo);
    if (p.separador_decimal == separador_ponto)
        custo.replace(QLatin1Char(','), QLatin1Char('.'));
    else if (p.separador_decimal == separador_virgula)
        custo.replace(QLatin1Char('.'), QLatin1Char(','));
    custo.remove(QLatin1String("R$"));
    registro.custo = trim_blanks(custo);

    return registro;
}

qint32 converte_hh_mi_ss(const QString& duracao)
{
    if (duracao == QLatin1String("0"))
        return 0;
    const QStringList parts = duracao.split(QLatin1Char(':'));
    if (parts.size() < 3)
        throw Error(QStringLiteral("A duração \"%1\" não está no formato HH:MI:SS.").arg(duracao));
    const qint32 hours = duration_part(parts[0], duracao);
    const qint32 minutes = duration_part(parts[1], duracao);
    const qint32 seconds = duration_part(parts[2], duracao);

    qint32 total = 0;
    qint32 hour_seconds = 0;
    if (qMulOverflow(minutes, qint32(60), &total) || qAddOverflow(total, seconds, &total) ||
        qMulOverflow(hours, qint32(3600), &hour_seconds) ||
        qAddOverflow(total, hour_seconds, &total))
        throw Error(QStringLiteral("Estouro: a duração \"%1\" passa do maior número de segundos "
                                   "que se pode converter.")
                        .arg(duracao));
    return total;
}

int divisor_duracao(int formato_duracao)
{
    return formato_duracao == duracao_minutos ? 60 : 3600;
}

parametros_importacao parametros_normalizador(const parametros_importacao& p,
                                              tratamento_custo custo)
{
    parametros_importacao normalizador = p;
    if (custo == tratamento_custo::numero_decimal)
        normalizador.separador_decimal = separador_ponto;
    return normalizador;
}

} // namespace quorvel
