/*
 * Renders described queries as Access SQL text; nothing here runs it. The kind of query held in
 * the variant selects the rendering, and table and column names go through the bracketing function
 * before they enter the text.
 */
#include "database/source/source_statements.h"

#include "database/overloaded.h"

#include <QStringList>

namespace quorvel {

// Inner brackets are doubled before the outer ones are added, or the closing one would be doubled
// too: a]b gives [a]]b].
QString bracketed(const QString& name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + escaped + QLatin1Char(']');
}

namespace {

QString records_sql(const SourceRecords& query)
{
    const QString numero_b = bracketed(query.numero_b);
    // For a column d and the replacement '0' this gives iif(isnull([d]), '0', [d]). Both arguments
    // go in with one arg call, so a name that itself contains %2 is left intact.
    const auto substitute = [](const QString& column, const QString& replacement) {
        return QStringLiteral("iif(isnull(%1), %2, %1)").arg(bracketed(column), replacement);
    };
    // Only ramal and hora_inicio follow the flag; data_inicio and duracao are substituted either
    // way.
    const auto ramal_hora = [&](const QString& column, const QString& replacement) {
        return query.substitutes_ramal_hora ? substitute(column, replacement) : bracketed(column);
    };
    const QStringList lines{
        QStringLiteral("select"),
        QStringLiteral("iif(%1 = '', 'NULO ', %1) & iif(isnull(%1), 'NULO', %1),").arg(numero_b),
        ramal_hora(query.ramal, QStringLiteral("'NULO'")) + QLatin1Char(','),
        substitute(query.data_inicio, QStringLiteral("?")) + QLatin1Char(','),
        ramal_hora(query.hora_inicio, QStringLiteral("'000000'")) + QLatin1Char(','),
        substitute(query.duracao, QStringLiteral("'0'")) + QLatin1Char(','),
        bracketed(query.custo),
        QStringLiteral("from %1 order by %2").arg(bracketed(query.table), bracketed(query.ramal)),
    };
    return lines.join(QLatin1Char('\r'));
}

} // namespace

QString access_sql(const SourceQuery& query)
{
    // There is one lambda for each alternative, so a kind added to SourceQuery does not compile
    // until it is rendered here.
    return std::visit(
        overloaded{
            [](const SourceCount& count) {
                return QStringLiteral("select count(*) from %1").arg(bracketed(count.table));
            },
            [](const SourceExtreme& extreme) {
                return QStringLiteral("select %1(%2) from %3")
                    .arg(extreme.maximum ? QLatin1String("max") : QLatin1String("min"),
                         bracketed(extreme.column), bracketed(extreme.table));
            },
            [](const SourceRecords& records) { return records_sql(records); },
        },
        query);
}

} // namespace quorvel
