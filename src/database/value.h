#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <QVariant>
#include <optional>
#include <variant>

namespace quorvel {

// A field value in the type the database holds it in. Every backend turns its own values
// into one of these, and the reading rules below are the same for all of them.
struct Null
{
    friend bool operator==(Null, Null) = default;
};

// An exact decimal number kept as plain decimal text ("-12.5", "0.0001"), as numeric and
// currency columns hold them: converting them to double would lose digits.
struct Decimal
{
    QString digits;
    friend bool operator==(const Decimal&, const Decimal&) = default;
};

// A date, a date with a time of day, or a time of day alone (no date part).
struct DateTime
{
    std::optional<QDate> date;
    QTime time{0, 0};
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

using Value = std::variant<Null, QString, qint64, double, Decimal, DateTime>;

// The reading rules. A string reads as stored; a number as plain decimal with "." and no
// grouping; a date as dd/mm/yyyy, followed by " hh:mm:ss" only when the time is not
// midnight; a time alone as hh:mm:ss. Reading a null as text or as a number raises Error.
bool is_null(const Value& value);
QString as_text(const Value& value);
qint16 as_int16(const Value& value);
double as_double(const Value& value);

// Plain decimal text of a double: the shortest digits that read back to the same double,
// never an exponent.
QString plain_decimal(double number);

// An exact number from its text: trailing zeros of the fraction dropped ("12.5000" is 12.5).
Decimal decimal_from_text(const QString& digits);

// A number that a database driver hands as text, in plain form ("12.5", "-0.0001", "1E+20")
// or in the session's regional form, with "," as the decimal separator and "." grouping
// thousands ("12,5", ",5", "-,5", "1.234,5", "1.234.567"). Any other text raises Error.
Decimal decimal_from_database_text(const QString& text);

// A value from a Qt SQL driver (numbers in high precision arrive as text).
Value from_qvariant(const QVariant& variant);

} // namespace quorvel
