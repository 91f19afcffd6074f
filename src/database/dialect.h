#pragma once

#include <QString>
#include <optional>

namespace quorvel {

enum class DatabaseKind { Oracle, PostgreSQL };

// The few pieces of SQL that Oracle and PostgreSQL write differently. Statement builders
// ask for these and stay the same for both databases. Arguments are SQL expressions
// (usually a "?" placeholder), never values.
struct Dialect
{
    DatabaseKind kind = DatabaseKind::Oracle;

    // The next value of a sequence, such as seq_cdrs.
    QString next_value(const QString& sequence) const;
    // A text in the form dd/mm/yyyy turned into a date.
    QString date_from_text(const QString& text) const;
    // A text in the form "dd/mm/yyyy hh24miss" turned into a date with its time of day.
    QString date_time_from_text(const QString& text) const;
    // A date plus a number of days that may hold a fraction.
    QString plus_days(const QString& date, const QString& days) const;
    // A placeholder for a bound number that takes part in arithmetic.
    QString number_parameter() const;
    // A placeholder for an exact decimal bound as plain text with "." as its decimal point;
    // neither the session's nor the desktop's numeric settings change how it is read.
    QString decimal_parameter() const;
    // The character after which the database reads the decimals of a text it turns into a
    // number: "." for PostgreSQL; none for Oracle, which reads it by the session's national
    // settings, so there the operator's choice of separator is what tells it.
    std::optional<QChar> decimal_character() const;
    // The database's current date and time.
    QString current_date_time() const;
    QString nvl(const QString& expression, const QString& fallback) const;
    // The empty-text constant. The billing database stores the empty text as null.
    QString empty_text() const;
    // The statement that makes the session's statements wait at most this long for a lock
    // another session holds, sent right after the connection opens; empty when the database
    // offers none through this layer (Oracle through Qt's ODBC driver).
    QString lock_wait_limit(qint64 milliseconds) const;
};

} // namespace quorvel
