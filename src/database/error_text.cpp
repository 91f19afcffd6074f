#include "database/error_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace quorvel {
namespace {

// Lines that quote the statement or only locate the error in it (English and Portuguese
// servers), and the line psqlODBC adds to every failed statement.
bool quotes_or_locates(const QString& line)
{
    static const QRegularExpression excerpt(QStringLiteral(
        R"(^(?:(?:LINE|LINHA) \d+:|\^$|(?:CONTEXT|CONTEXTO|QUERY|CONSULTA|STATEMENT|COMANDO):|)"
        R"(\([0-9A-Z]{5}\)$|Error while executing the query$))"));
    return excerpt.match(line).hasMatch();
}

// The severity word of a server message ("ERROR:  ", "FATAL:  ") wherever libpq put it, and
// the labels of its detail and hint lines, whose text stays.
QString without_labels(QString line)
{
    static const QRegularExpression severity(
        QStringLiteral(R"((?:^|(?<=: ))(?:ERROR|ERRO|FATAL|PANIC|PÂNICO):\s+)"));
    static const QRegularExpression label(QStringLiteral(R"(^(?:DETAIL|DETALHE|HINT|DICA):\s+)"));
    line.remove(severity);
    line.remove(label);
    if (line.endsWith(QLatin1Char(';'))) // psqlODBC ends the server's message with one
        line.chop(1);
    return line.trimmed();
}

enum class OpenFailure {
    refused,     // the server answered and refused the user, the password or the database
    unreachable, // no server answered at the address, or the data source is unknown
    other,
};

OpenFailure open_failure(const QString& text, const QString& native_code)
{
    static const QRegularExpression refused(
        QStringLiteral(R"(FATAL:|authentication failed|ORA-0*(?:1017|1005|28000|28001)\b)"));
    static const QRegularExpression unreachable(QStringLiteral(
        R"(could not connect|could not translate host name|Connection refused|timeout expired|)"
        R"(Network is unreachable|No route to host|Data source name not found|)"
        R"(ORA-0*(?:12154|12170|12505|12514|12541|12543|12545|12560)\b)"));
    static const QStringList refused_codes{QStringLiteral("1017"), QStringLiteral("1005"),
                                           QStringLiteral("28000"), QStringLiteral("28001")};
    if (refused.match(text).hasMatch() || refused_codes.contains(native_code))
        return OpenFailure::refused;
    if (unreachable.match(text).hasMatch())
        return OpenFailure::unreachable;
    return OpenFailure::other;
}

} // namespace

QString database_text(const QString& client_text)
{
    QStringList kept;
    for (const QString& raw : client_text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || quotes_or_locates(line))
            continue;
        const QString text = without_labels(line);
        if (!text.isEmpty() && !kept.contains(text))
            kept << text;
    }
    return kept.isEmpty() ? client_text.trimmed() : kept.join(QLatin1Char('\n'));
}

bool connection_lost(const QString& text, const QString& native_code)
{
    static const QRegularExpression lost(
        QStringLiteral(R"(server closed the connection unexpectedly|no connection to the server|)"
                       R"(terminating connection|connection has been lost|connection lost|)"
                       R"(ORA-0*(?:3113|3114|3135)\b)"));
    static const QRegularExpression lost_state(QStringLiteral(R"(^(?:08...|57P0[123])$)"));
    return lost.match(text).hasMatch() || lost_state.match(native_code).hasMatch();
}

bool lock_wait_ended(const QString& text, const QString& native_code)
{
    static const QRegularExpression busy(QStringLiteral(R"(lock timeout|ORA-0*(?:54|30006)\b)"));
    return native_code == QLatin1String("55P03") || busy.match(text).hasMatch();
}

categoria_falha open_failure_category(const QString& text, const QString& native_code)
{
    switch (open_failure(text, native_code)) {
    case OpenFailure::refused:
        return categoria_falha::login_recusado;
    case OpenFailure::unreachable:
        return categoria_falha::servidor_inalcancavel;
    case OpenFailure::other:
        break;
    }
    return categoria_falha::recusada;
}

QString open_failure_text(const QString& text, const QString& native_code)
{
    QString sentence;
    switch (open_failure(text, native_code)) {
    case OpenFailure::refused:
        sentence = QStringLiteral("O banco de faturamento recusou a conexão. Confira UserID, Pass "
                                  "e Database.");
        break;
    case OpenFailure::unreachable:
        sentence = QStringLiteral("Não foi possível chegar ao banco de faturamento. Confira o "
                                  "campo Database e a rede.");
        break;
    case OpenFailure::other:
        sentence = QStringLiteral("Não foi possível abrir o banco de faturamento.");
        break;
    }
    const QString said = database_text(text);
    return said.isEmpty() ? sentence : sentence + QLatin1Char('\n') + said;
}

} // namespace quorvel
