#include "database/dialect.h"

namespace quorvel {

namespace {
bool oracle(const Dialect& dialect)
{
    return dialect.kind == DatabaseKind::Oracle;
}
} // namespace

QString Dialect::next_value(const QString& sequence) const
{
    return oracle(*this) ? sequence + QLatin1String(".nextval")
                         : QStringLiteral("nextval('%1')").arg(sequence);
}

QString Dialect::date_from_text(const QString& text) const
{
    return QStringLiteral("to_date(%1, 'dd/mm/yyyy')").arg(text);
}

QString Dialect::date_time_from_text(const QString& text) const
{
    if (oracle(*this))
        return QStringLiteral("to_date(%1, 'dd/mm/yyyy hh24miss')").arg(text);
    // Read as UTC and taken back as UTC, so the wall-clock time stays exact whatever the
    // session's time zone (a local time inside a daylight-saving gap would move otherwise).
    return QStringLiteral(
               "(to_timestamp(%1 || ' +00', 'dd/mm/yyyy hh24miss TZH') at time zone 'UTC')")
        .arg(text);
}

QString Dialect::plus_days(const QString& date, const QString& days) const
{
    return oracle(*this) ? QStringLiteral("%1 + %2").arg(date, days)
                         : QStringLiteral("%1 + (%2) * interval '1 day'").arg(date, days);
}

QString Dialect::number_parameter() const
{
    return oracle(*this) ? QStringLiteral("?") : QStringLiteral("cast(? as numeric)");
}

QString Dialect::decimal_parameter() const
{
    // Oracle's to_number reads by the session's NLS_NUMERIC_CHARACTERS unless told otherwise.
    return oracle(*this) ? QStringLiteral("to_number(?, '99999999999999999999D9999999999', "
                                          "'NLS_NUMERIC_CHARACTERS=''.,''')")
                         : QStringLiteral("cast(? as numeric)");
}

std::optional<QChar> Dialect::decimal_character() const
{
    if (oracle(*this))
        return std::nullopt;
    return QLatin1Char('.');
}

QString Dialect::current_date_time() const
{
    return oracle(*this) ? QStringLiteral("sysdate") : QStringLiteral("localtimestamp(0)");
}

QString Dialect::nvl(const QString& expression, const QString& fallback) const
{
    return QStringLiteral("%1(%2, %3)")
        .arg(oracle(*this) ? QLatin1String("nvl") : QLatin1String("coalesce"), expression,
             fallback);
}

QString Dialect::empty_text() const
{
    return oracle(*this) ? QStringLiteral("''") : QStringLiteral("null");
}

QString Dialect::lock_wait_limit(qint64 milliseconds) const
{
    // A select, so that it can be prepared like every other statement.
    return oracle(*this) ? QString()
                         : QStringLiteral("select set_config('lock_timeout', '%1', false)")
                               .arg(qMax<qint64>(1, milliseconds));
}

} // namespace quorvel
