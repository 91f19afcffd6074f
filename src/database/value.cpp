/*
 * Reads a Value as text, double or qint16, and builds Values from Qt variants and Decimals from
 * number texts. The readers build on each other: as_int16 goes through as_double, which sends
 * strings, decimals and dates through as_text and parses the result. Numbers from a driver's text
 * take another path: decimal_from_database_text splits them, shifted applies the exponent, and
 * decimal_from_text normalises the digits, so exact numbers never pass through double.
 */
#include "database/value.h"

#include "database/error.h"
#include "database/overloaded.h"

#include <QDateTime>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <limits>

namespace quorvel {
namespace {

QString date_text(const DateTime& value)
{
    const QString time = value.time.toString(QStringLiteral("HH:mm:ss"));
    if (!value.date)
        return time;
    const QString date = value.date->toString(QStringLiteral("dd/MM/yyyy"));
    // Midnight is dropped when there is a date: 5 March 2024 at 00:00 gives "05/03/2024", at 14:30
    // "05/03/2024 14:30:00".
    return value.time == QTime(0, 0) ? date : date + QLatin1Char(' ') + time;
}

// A number written as text, read with "." as the decimal point whatever the locale.
std::optional<double> parse_number(const QString& text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // std::from_chars takes a leading minus but no plus, so "+5" would fail without this skip.
    if (first != last && *first == '+')
        ++first;
    double number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    // Requiring end == last refuses partly numeric text: "12,5" stops at the comma and gives
    // nullopt, not 12.
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return number;
}

[[noreturn]] void null_read(const char* as)
{
    throw Error(QStringLiteral("Valor nulo não pode ser lido como %1.").arg(QLatin1String(as)));
}

} // namespace

bool is_null(const Value& value)
{
    return std::holds_alternative<Null>(value);
}

QString plain_decimal(double number)
{
    if (!std::isfinite(number))
        throw Error(QStringLiteral("O número %1 não tem forma decimal.").arg(number));
    // Fixed notation needs 309 digits for the largest double and fewer than 400 characters for the
    // smallest, so every finite number fits and result.ec need not be read.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString as_text(const Value& value)
{
    return std::visit(overloaded{
                          [](Null) -> QString { null_read("texto"); },
                          [](const QString& text) { return text; },
                          [](qint64 number) { return QString::number(number); },
                          [](double number) { return plain_decimal(number); },
                          [](const Decimal& number) { return number.digits; },
                          [](const DateTime& date) { return date_text(date); },
                      },
                      value);
}

double as_double(const Value& value)
{
    return std::visit(overloaded{
                          [](Null) -> double { null_read("número"); },
                          [](qint64 number) { return double(number); },
                          [](double number) { return number; },
                          [](const auto& other) -> double {
                              // Handles strings, decimals and dates, the alternatives without a
                              // lambda of their own. A date's text holds "/" or ":", so it fails
                              // to parse and ends in the Error below.
                              const QString text = as_text(Value(other));
                              if (const auto number = parse_number(text))
                                  return *number;
                              throw Error(
                                  QStringLiteral("O valor \"%1\" não é um número.").arg(text));
                          },
                      },
                      value);
}

qint16 as_int16(const Value& value)
{
    const double number = as_double(value);
    if (number != std::trunc(number))
        throw Error(QStringLiteral("O valor %1 não é um número inteiro.").arg(as_text(value)));
    // The range is checked before the cast, because converting an out-of-range double to qint16 is
    // undefined behaviour. Text "12.0" passes as 12, while "32768" raises Error.
    if (number < std::numeric_limits<qint16>::min() || number > std::numeric_limits<qint16>::max())
        throw Error(QStringLiteral("Estouro: o valor %1 está fora do intervalo de -32768 a 32767.")
                        .arg(as_text(value)));
    return qint16(number);
}

Decimal decimal_from_text(const QString& digits)
{
    QString text = digits.trimmed();
    if (text.contains(QLatin1Char('.'))) {
        // Trimming is limited to text with a point, since "100" must keep its zeros; "3.000"
        // becomes "3." and then "3".
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0") || text.isEmpty())
        text = QStringLiteral("0");
    return Decimal{text};
}

namespace {

// Digits with the decimal point moved `shift` places to the right (left when negative).
QString shifted(const QString& whole, const QString& fraction, int shift)
{
    // The point is an index into the joined digits, padded with zeros when it falls outside them.
    // "1.5" shifted by -3 puts it at -2, so "15" becomes "0015" and the result is "0.0015"; "12.5"
    // shifted by 3 gives "12500".
    QString digits = whole + fraction;
    qsizetype point = whole.size() + shift;
    if (point < 0) {
        digits.prepend(QString(-point, QLatin1Char('0')));
        point = 0;
    }
    if (point > digits.size())
        digits.append(QString(point - digits.size(), QLatin1Char('0')));
    QString integer = digits.left(point);
    while (integer.size() > 1 && integer.startsWith(QLatin1Char('0')))
        integer.remove(0, 1);
    if (integer.isEmpty())
        integer = QStringLiteral("0");
    const QString rest = digits.mid(point);
    return rest.isEmpty() ? integer : integer + QLatin1Char('.') + rest;
}

} // namespace

Decimal decimal_from_database_text(const QString& text)
{
    static const QRegularExpression plain(
        QStringLiteral(R"(^([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d{1,4}))?$)"));
    static const QRegularExpression regional(
        QStringLiteral(R"(^([+-]?)(\d{1,3}(?:\.\d{3})+|\d*)(?:,(\d*))?$)"));
    const QString trimmed = text.trimmed();
    // The plain form is tried first, so "1.234" is read with a decimal point; grouping counts only
    // in text the plain form refuses, such as "1.234,5".
    QRegularExpressionMatch match = plain.match(trimmed);
    int exponent = 0;
    if (match.hasMatch()) {
        exponent = match.captured(4).toInt();
    } else {
        match = regional.match(trimmed);
    }
    QString whole = match.captured(2);
    whole.remove(QLatin1Char('.'));
    const QString fraction = match.captured(3);
    // Every part of the plain pattern is optional, so an empty text or "E5" matches it; without
    // the check for digits they would be read as zero.
    if (!match.hasMatch() || (whole.isEmpty() && fraction.isEmpty()))
        throw Error(QStringLiteral("O banco de dados devolveu \"%1\" onde se esperava um número.")
                        .arg(text));
    return decimal_from_text(match.captured(1).remove(QLatin1Char('+')) +
                             shifted(whole, fraction, exponent));
}

Value from_qvariant(const QVariant& variant)
{
    // Tested before the type, because a null integer column still has an integer type and
    // toLongLong would turn it into 0.
    if (variant.isNull() || !variant.isValid())
        return Null{};
    switch (variant.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return variant.toLongLong();
    case QMetaType::ULongLong:
        // An unsigned 64-bit number can exceed qint64, as 18446744073709551615 does, so it is kept
        // as exact digits.
        return Decimal{QString::number(variant.toULongLong())};
    case QMetaType::Double:
    case QMetaType::Float:
        return variant.toDouble();
    case QMetaType::QDate:
        return DateTime{variant.toDate(), QTime(0, 0)};
    case QMetaType::QTime:
        return DateTime{std::nullopt, variant.toTime()};
    case QMetaType::QDateTime: {
        const QDateTime stamp = variant.toDateTime();
        return DateTime{stamp.date(), stamp.time()};
    }
    default:
        return variant.toString();
    }
}

} // namespace quorvel
