/*
 * Turns what a database client says about a failure into a categoria_falha and into Portuguese
 * text for the operator. Classification matches case-sensitive patterns and code lists against the
 * client's raw text and native code. Cleaning is a separate step that strips severity words such
 * as "FATAL:", which classification relies on, so a text must be classified before it is cleaned.
 * For a failed opening, the category picks the program's sentence and the cleaned text follows it.
 */
#include "database/error_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace quorvel {
namespace {

// Lines that quote the statement or only locate the error in it (English and Portuguese
// servers), and the line psqlODBC adds to every failed statement.
bool quotes_or_locates(const QString& line)
{
    // The caret and the five-character state must fill the whole line, so the line has to arrive
    // trimmed: "(42P01)" alone is dropped, while a sentence that contains it stays.
    static const QRegularExpression excerpt(QStringLiteral(
        R"(^(?:(?:LINE|LINHA) \d+:|\^$|(?:CONTEXT|CONTEXTO|QUERY|CONSULTA|STATEMENT|COMANDO):|)"
        R"(\([0-9A-Z]{5}\)$|Error while executing the query$))"));
    return excerpt.match(line).hasMatch();
}

// The severity word of a server message ("ERROR:  ", "FATAL:  ") wherever libpq put it, and
// the labels of its detail and hint lines, whose text stays.
QString without_labels(QString line)
{
    // The lookbehind also finds the word after an earlier prefix: "connection failed: FATAL:  no
    // such role" becomes "connection failed: no such role". Elsewhere in a sentence the word is
    // left alone.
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

// Expects the text before database_text has removed its "FATAL:".
OpenFailure open_failure(const QString& text, const QString& native_code)
{
    static const QRegularExpression refused(
        QStringLiteral(R"(FATAL:|authentication failed|ORA-0*(?:1017|1005|28000|28001)\b)"));
    static const QRegularExpression unreachable(QStringLiteral(
        R"(could not connect|could not translate host name|Connection refused|timeout expired|)"
        R"(Network is unreachable|No route to host|Data source name not found|)"
        R"(ORA-0*(?:12154|12170|12505|12514|12541|12543|12545|12560)\b)"));
    // Compared as whole strings, for a driver that gives the number only as its native code.
    static const QStringList refused_codes{QStringLiteral("1017"), QStringLiteral("1005"),
                                           QStringLiteral("28000"), QStringLiteral("28001")};
    // Refusal is tested first because one message can hold both signs: "could not connect to
    // server: FATAL: ..." comes from a server that did answer.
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
        // Duplicates are compared after cleaning, so "ERROR:  x" and a later "x" are kept once, in
        // the place of the first.
        if (!text.isEmpty() && !kept.contains(text))
            kept << text;
    }
    // When every line was filtered out, the original text is returned, so that the operator still
    // sees something.
    return kept.isEmpty() ? client_text.trimmed() : kept.join(QLatin1Char('\n'));
}

bool connection_lost(const QString& text, const QString& native_code)
{
    static const QRegularExpression lost(
        QStringLiteral(R"(server closed the connection unexpectedly|no connection to the server|)"
                       R"(terminating connection|connection has been lost|connection lost|)"
                       R"(ORA-0*(?:3113|3114|3135)\b)"));
    // Any five-character state of class 08 counts, such as 08006.
    static const QRegularExpression lost_state(QStringLiteral(R"(^(?:08...|57P0[123])$)"));
    return lost.match(text).hasMatch() || lost_state.match(native_code).hasMatch();
}

bool lock_wait_ended(const QString& text, const QString& native_code)
{
    // The word boundary keeps longer numbers out: ORA-00054 matches, ORA-00542 does not.
    static const QRegularExpression busy(QStringLiteral(R"(lock timeout|ORA-0*(?:54|30006)\b)"));
    return native_code == QLatin1String("55P03") || busy.match(text).hasMatch();
}

QString failure_sentence(categoria_falha category)
{
    switch (category) {
    case categoria_falha::conexao_perdida:
        return QStringLiteral("A conexão com o banco de faturamento se perdeu. Confira a rede e o "
                              "servidor e importe de novo.");
    case categoria_falha::servidor_ocupado:
        return QStringLiteral("O banco de faturamento está ocupado: não aceita mais conexões "
                              "agora (limite de conexões, ou o servidor está parando ou "
                              "iniciando). Tente de novo em instantes.");
    case categoria_falha::espera_esgotada:
        return QStringLiteral("O banco de faturamento esperou demais por uma tabela que outra "
                              "sessão mantém bloqueada. Importe de novo quando ela a liberar.");
    case categoria_falha::servidor_inalcancavel:
        return QStringLiteral("Não foi possível chegar ao banco de faturamento. Confira o campo "
                              "Database e a rede.");
    case categoria_falha::login_recusado:
        return QStringLiteral("O banco de faturamento recusou a conexão. Confira UserID, Pass e "
                              "Database.");
    // No sentence here; open_failure_text puts a general one in place of the empty text.
    case categoria_falha::recusada:
    case categoria_falha::credencial_indisponivel:
        break;
    }
    return QString();
}

categoria_falha category_of_sqlstate(const QString& state)
{
    // 57P03 is left out of this set because it means a busy server, which the next pattern covers.
    static const QRegularExpression lost(QStringLiteral(R"(^(?:08...|57P0[1245])$)"));
    static const QRegularExpression busy(QStringLiteral(R"(^(?:53...|57P03)$)"));
    if (lost.match(state).hasMatch())
        return categoria_falha::conexao_perdida;
    if (busy.match(state).hasMatch())
        return categoria_falha::servidor_ocupado;
    if (state.startsWith(QLatin1String("28")))
        return categoria_falha::login_recusado;
    if (state == QLatin1String("55P03") || state == QLatin1String("57014"))
        return categoria_falha::espera_esgotada;
    // An empty or unknown state ends here too.
    return categoria_falha::recusada;
}

categoria_falha category_of_oracle(const QString& text, const QString& native_code)
{
    static const QRegularExpression ora(QStringLiteral(R"(ORA-0*(\d+)\b)"));
    // The native code is looked up as given, so it matches only without leading zeros; numbers
    // from the text lose theirs in the pattern, ORA-01017 giving "1017".
    QStringList numbers{native_code};
    for (auto found = ora.globalMatch(text); found.hasNext();)
        numbers << found.next().captured(1);
    static const QStringList lost{"3113", "3114", "3135", "12152", "12537", "12547", "12571"};
    static const QStringList busy{"18",    "20",    "1033",  "1034",  "1089", "12516",
                                  "12518", "12519", "12520", "12526", "12528"};
    static const QStringList unreachable{"12154", "12170", "12505", "12514",
                                         "12541", "12543", "12545", "12560"};
    static const QStringList login{"1017", "1005", "28000", "28001", "1045"};
    static const QStringList waited{"54", "30006", "1013"};
    // The first number found in a list decides, native code before text, and unknown ones are
    // passed over: with ORA-00604 followed by ORA-01017, 604 is in no list and 1017 gives
    // login_recusado.
    for (const QString& number : numbers) {
        if (lost.contains(number))
            return categoria_falha::conexao_perdida;
        if (busy.contains(number))
            return categoria_falha::servidor_ocupado;
        if (unreachable.contains(number))
            return categoria_falha::servidor_inalcancavel;
        if (login.contains(number))
            return categoria_falha::login_recusado;
        if (waited.contains(number))
            return categoria_falha::espera_esgotada;
    }
    return categoria_falha::recusada;
}

categoria_falha open_failure_category(const QString& text, const QString& native_code)
{
    // The busy server's words as PostgreSQL says them through a driver that gives no state.
    static const QRegularExpression busy(
        QStringLiteral(R"(too many clients|remaining connection slots are reserved|)"
                       R"(the database system is (?:starting up|shutting down|in recovery mode))"));
    // recusada doubles as "no known Oracle number", so only then do the wordings below get a say.
    const categoria_falha oracle = category_of_oracle(text, native_code);
    if (oracle != categoria_falha::recusada)
        return oracle;
    // Must come before open_failure: "FATAL:  sorry, too many clients already" would otherwise
    // count as a refused login because of its "FATAL:".
    if (busy.match(text).hasMatch())
        return categoria_falha::servidor_ocupado;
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

QString open_failure_text(categoria_falha category, const QString& text)
{
    QString sentence = failure_sentence(category);
    // The sentence for an ended wait speaks of a locked table and of importing again, which does
    // not fit an opening, so it gives way to the general one.
    if (category == categoria_falha::espera_esgotada || sentence.isEmpty())
        sentence = QStringLiteral("Não foi possível abrir o banco de faturamento.");
    const QString said = database_text(text);
    return said.isEmpty() ? sentence : sentence + QLatin1Char('\n') + said;
}

QString open_failure_text(const QString& text, const QString& native_code)
{
    // The category is taken from the raw text; the other overload does the cleaning afterwards.
    return open_failure_text(open_failure_category(text, native_code), text);
}

} // namespace quorvel
