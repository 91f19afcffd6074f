#include "database/pg_session.h"

#include "database/error.h"
#include "database/error_text.h"
#include "database/value.h"

#include <QDate>
#include <QTime>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <libpq-fe.h>
#include <optional>
#include <poll.h>
#include <vector>

namespace quorvel {
namespace {

// Type identifiers of the server's built-in types (pg_type.oid), fixed since forever.
enum : Oid {
    bool_oid = 16,
    int8_oid = 20,
    int2_oid = 21,
    int4_oid = 23,
    oid_oid = 26,
    float4_oid = 700,
    float8_oid = 701,
    date_oid = 1082,
    time_oid = 1083,
    timestamp_oid = 1114,
    timestamptz_oid = 1184,
    numeric_oid = 1700,
};

using Result = std::shared_ptr<PGresult>;

Result owned(PGresult* result)
{
    return Result(result, PQclear);
}

QString text_of(const char* text)
{
    return QString::fromUtf8(text).trimmed();
}

// The statement with its "?" placeholders numbered as the server wants them ($1, $2...);
// a "?" inside a quoted literal or identifier stays as it is.
QByteArray numbered_placeholders(const QString& statement)
{
    QString numbered;
    numbered.reserve(statement.size() + 16);
    QChar quote;
    int count = 0;
    for (const QChar character : statement) {
        if (!quote.isNull()) {
            if (character == quote)
                quote = QChar();
        } else if (character == QLatin1Char('\'') || character == QLatin1Char('"')) {
            quote = character;
        } else if (character == QLatin1Char('?')) {
            numbered += QLatin1Char('$') + QString::number(++count);
            continue;
        }
        numbered += character;
    }
    return numbered.toUtf8();
}

// A bound value in the server's text form; none for SQL NULL. The billing database stores
// the empty text as null, as Oracle does.
std::optional<QByteArray> parameter_text(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.metaType().id()) {
    case QMetaType::QString: {
        const QString text = value.toString();
        if (text.isEmpty())
            return std::nullopt;
        return text.toUtf8();
    }
    case QMetaType::Bool:
        return QByteArray(value.toBool() ? "true" : "false");
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return QByteArray::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return QByteArray::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (std::isnan(number))
            return QByteArray("NaN");
        if (std::isinf(number))
            return QByteArray(number > 0 ? "Infinity" : "-Infinity");
        return plain_decimal(number).toLatin1();
    }
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate).toLatin1();
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    default:
        return value.toString().toUtf8();
    }
}

// "hh:mm:ss" with an optional fraction of a second, kept to milliseconds.
std::optional<QTime> time_of_day(QStringView text)
{
    const QTime whole = QTime::fromString(text.left(8).toString(), QStringLiteral("HH:mm:ss"));
    if (!whole.isValid())
        return std::nullopt;
    int milliseconds = 0;
    if (text.size() > 9 && text[8] == QLatin1Char('.'))
        milliseconds = text.mid(9, 3).toString().leftJustified(3, QLatin1Char('0')).toInt();
    return whole.addMSecs(milliseconds);
}

// A date or date and time in the ISO form the session is set to ("2006-01-05 14:05:09.5",
// with a zone offset behind it for timestamptz, which keeps the session's wall-clock time).
std::optional<DateTime> date_time(const QString& text, bool with_time)
{
    const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    if (!date.isValid() || (text.size() > 10 && text[10] != QLatin1Char(' ')) ||
        text.endsWith(QLatin1String(" BC")))
        return std::nullopt;
    if (!with_time)
        return DateTime{date, QTime(0, 0)};
    QStringView rest = QStringView(text).mid(11);
    const qsizetype zone = rest.indexOf(QLatin1Char('+')) >= 0 ? rest.indexOf(QLatin1Char('+'))
                                                               : rest.indexOf(QLatin1Char('-'));
    if (zone >= 0)
        rest = rest.left(zone);
    const auto time = time_of_day(rest);
    if (!time)
        return std::nullopt;
    return DateTime{date, *time};
}

Value field_value(const PGresult* result, int row, int column)
{
    if (PQgetisnull(result, row, column))
        return Null{};
    const char* raw = PQgetvalue(result, row, column);
    const QString text = QString::fromUtf8(raw, PQgetlength(result, row, column));
    switch (PQftype(result, column)) {
    case bool_oid:
        return qint64(raw[0] == 't' ? 1 : 0);
    case int2_oid:
    case int4_oid:
    case int8_oid:
    case oid_oid:
        return text.toLongLong();
    case float4_oid:
    case float8_oid: {
        double number = 0;
        const int length = PQgetlength(result, row, column);
        if (std::from_chars(raw, raw + length, number).ec == std::errc())
            return number;
        return text;
    }
    case numeric_oid:
        return decimal_from_database_text(text);
    case date_oid:
    case timestamp_oid:
    case timestamptz_oid:
        if (const auto value = date_time(text, PQftype(result, column) != date_oid))
            return *value;
        return text; // a date the reading rules cannot show (before year 1, after 9999)
    case time_oid:
        if (const auto time = time_of_day(text))
            return DateTime{std::nullopt, *time};
        return text;
    default:
        return text;
    }
}

// The rows of a result, readable while the session that gave them is open: a result outliving
// its connection raises the same error on every path of the billing connection.
Recordset rows_of(const Result& result, const std::weak_ptr<const bool>& session_open)
{
    int row = 0;
    return Recordset([result, row, session_open](std::vector<Value>& values) mutable {
        if (row >= PQntuples(result.get()))
            return false;
        if (session_open.expired())
            throw Error(QStringLiteral("A conexão com o banco foi fechada durante a leitura."));
        values.resize(PQnfields(result.get()));
        for (int column = 0; column < int(values.size()); ++column)
            values[column] = field_value(result.get(), row, column);
        ++row;
        return true;
    });
}

bool failed(const PGresult* result)
{
    const ExecStatusType status = PQresultStatus(result);
    return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
}

Error statement_error(const PGresult* result, const QString& statement)
{
    const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return Error(database_text(text_of(PQresultErrorMessage(result))),
                 code ? QString::fromLatin1(code) : QString(), statement);
}

// What a statement gives its caller: its rows, or an empty result for any other statement.
Recordset answer_of(const Result& result, const std::shared_ptr<const bool>& session_open)
{
    return PQresultStatus(result.get()) == PGRES_TUPLES_OK ? rows_of(result, session_open)
                                                           : Recordset();
}

// The bound values as libpq takes them: the texts kept alive beside their pointers.
struct Parameters
{
    explicit Parameters(const QVariantList& values)
    {
        texts.reserve(values.size());
        for (const QVariant& value : values) {
            texts.push_back(parameter_text(value));
            pointers.push_back(texts.back() ? texts.back()->constData() : nullptr);
        }
    }
    int count() const { return int(pointers.size()); }
    std::vector<std::optional<QByteArray>> texts;
    std::vector<const char*> pointers;
};

} // namespace

PgSession::PgSession(const PgAddress& address, const QString& user, const QString& password)
{
    const QByteArray host = address.host.toUtf8();
    const QByteArray port = QByteArray::number(address.port);
    const QByteArray database = address.database.toUtf8();
    const QByteArray user_name = user.toUtf8();
    const QByteArray secret = password.toUtf8();
    // Each field in its own keyword, none read as a connection text (expand_dbname 0), so
    // nothing typed can add a connection option.
    const char* keywords[] = {"host",     "port",    "dbname",          "user",
                              "password", "options", "client_encoding", "application_name",
                              nullptr};
    const char* values[] = {host.constData(),
                            port.constData(),
                            database.constData(),
                            user_name.constData(),
                            secret.constData(),
                            "-c DateStyle=ISO",
                            "UTF8",
                            "quorvel",
                            nullptr};
    connection_ = PQconnectdbParams(keywords, values, 0);
    if (!connection_)
        throw Error(QStringLiteral("Sem memória para a conexão com o banco de faturamento."));
    if (PQstatus(connection_) != CONNECTION_OK) {
        const QString said = text_of(PQerrorMessage(connection_));
        const QString message = open_failure_text(said, {});
        PQfinish(connection_);
        connection_ = nullptr;
        throw Error(message, {}, {}, open_failure_category(said, {}));
    }
}

PgSession::~PgSession()
{
    if (in_pipeline_)
        end_pipeline();
    PQfinish(connection_);
}

const QByteArray& PgSession::prepared(const QString& statement)
{
    const auto found = prepared_.find(statement);
    if (found != prepared_.end())
        return found->second;
    if (in_pipeline_) {
        // A new text in the middle of a pipeline: prepared between two stretches of it.
        const int window = window_;
        finish_pipeline();
        end_pipeline();
        prepared(statement);
        begin_pipeline(window);
        return prepared_.at(statement);
    }
    const QByteArray name = "quorvel_" + QByteArray::number(qulonglong(prepared_.size()) + 1);
    const Result result = owned(PQprepare(
        connection_, name.constData(), numbered_placeholders(statement).constData(), 0, nullptr));
    if (!result)
        connection_failed();
    if (failed(result.get()))
        throw statement_error(result.get(), statement);
    return prepared_.emplace(statement, name).first->second;
}

Recordset PgSession::execute(const QString& statement, const QVariantList& values)
{
    if (in_pipeline_)
        throw Error(QStringLiteral("A conexão com o banco de faturamento está ocupada com uma "
                                   "sequência de instruções."));
    const QByteArray& name = prepared(statement);
    const Parameters parameters(values);
    const Result result = owned(PQexecPrepared(connection_, name.constData(), parameters.count(),
                                               parameters.pointers.data(), nullptr, nullptr, 0));
    if (!result)
        connection_failed();
    if (failed(result.get()))
        throw statement_error(result.get(), statement);
    return answer_of(result, open_);
}

int PgSession::backend_pid() const
{
    return PQbackendPID(connection_);
}

void PgSession::connection_failed()
{
    throw Error(database_text(text_of(PQerrorMessage(connection_))));
}

void PgSession::begin_pipeline(int window)
{
    if (!PQenterPipelineMode(connection_) || PQsetnonblocking(connection_, 1) != 0)
        connection_failed();
    in_pipeline_ = true;
    window_ = std::max(1, window);
}

void PgSession::send(const QString& statement, const QVariantList& values, Answer answer)
{
    if (failure_)
        std::rethrow_exception(failure_);
    const QByteArray name = prepared(statement);
    while (int(pending_.size()) >= window_)
        read_one_answer(true);
    const Parameters parameters(values);
    if (!PQsendQueryPrepared(connection_, name.constData(), parameters.count(),
                             parameters.pointers.data(), nullptr, nullptr, 0) ||
        !PQpipelineSync(connection_))
        connection_failed();
    pending_.push_back({std::move(answer), statement});
    flush();
}

void PgSession::then(std::function<void()> step)
{
    if (failure_)
        std::rethrow_exception(failure_);
    if (pending_.empty())
        step();
    else
        pending_.push_back({{}, {}, {}, std::move(step)});
}

void PgSession::flush()
{
    for (;;) {
        const int left = PQflush(connection_);
        if (left == 0)
            return;
        if (left < 0)
            connection_failed();
        // The server may be waiting for us to read its answers before it reads more.
        wait_for_socket(true);
        if (!PQconsumeInput(connection_))
            connection_failed();
    }
}

void PgSession::wait_for_socket(bool write)
{
    pollfd socket{PQsocket(connection_), short(POLLIN | (write ? POLLOUT : 0)), 0};
    if (socket.fd < 0)
        connection_failed();
    while (poll(&socket, 1, -1) < 0)
        if (errno != EINTR)
            connection_failed();
}

void PgSession::read_one_answer(bool hand_on)
{
    if (!hand_on) {
        discard_one_answer();
        return;
    }
    try {
        hand_on_one_answer();
    } catch (...) {
        // Whatever broke off the answers (a failed statement, a failed step): no later
        // answer is handed on, and each later call raises the same.
        failure_ = std::current_exception();
        throw;
    }
}

void PgSession::discard_one_answer()
{
    Pending oldest = std::move(pending_.front());
    pending_.pop_front();
    if (!oldest.step)
        read_result(oldest);
}

void PgSession::hand_on_one_answer()
{
    if (pending_.front().step) {
        const std::function<void()> step = std::move(pending_.front().step);
        pending_.pop_front();
        step();
        return;
    }
    read_result(pending_.front());
    const Pending answered = std::move(pending_.front());
    pending_.pop_front();
    if (!answered.result)
        connection_failed();
    if (PQresultStatus(answered.result.get()) == PGRES_PIPELINE_ABORTED)
        throw Error(QStringLiteral("A instrução não foi executada: uma anterior falhou."), {},
                    answered.statement);
    if (failed(answered.result.get()))
        throw statement_error(answered.result.get(), answered.statement);
    if (answered.answer)
        answered.answer(answer_of(answered.result, open_));
}

// Reads the results of the oldest statement up to its synchronisation point. A step sent
// nothing, so nothing is due for it: reading on would wait for ever.
void PgSession::read_result(Pending& oldest)
{
    if (oldest.step)
        return;
    for (;;) {
        flush();
        while (PQisBusy(connection_)) {
            wait_for_socket(false);
            if (!PQconsumeInput(connection_))
                connection_failed();
        }
        PGresult* result = PQgetResult(connection_);
        if (!result) {
            if (PQstatus(connection_) == CONNECTION_BAD)
                connection_failed();
            continue; // the end of the statement's results; its synchronisation point follows
        }
        if (PQresultStatus(result) == PGRES_PIPELINE_SYNC) {
            PQclear(result);
            break;
        }
        if (oldest.result)
            PQclear(result);
        else
            oldest.result = owned(result);
    }
}

void PgSession::finish_pipeline()
{
    if (failure_)
        std::rethrow_exception(failure_);
    while (!pending_.empty())
        read_one_answer(true);
}

void PgSession::end_pipeline()
{
    try {
        while (!pending_.empty())
            read_one_answer(false);
    } catch (const Error&) {
        pending_.clear(); // the connection broke: nothing more will arrive
    }
    in_pipeline_ = false;
    failure_ = nullptr;
    if (PQstatus(connection_) == CONNECTION_OK) {
        PQexitPipelineMode(connection_);
        PQsetnonblocking(connection_, 0);
    }
}

} // namespace quorvel
