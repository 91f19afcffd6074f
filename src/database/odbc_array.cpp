// Arrays of parameter sets on the billing connection. Qt's ODBC driver has no
// batch operations (QSqlQuery::execBatch runs one execution per row), so the array goes
// through the ODBC interface itself, on a statement handle of the same connection: one
// SQLExecute for every row, with the status of each row told apart.

#include "database/error.h"
#include "database/odbc_session.h"
#include "database/value.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <cstring>
#include <sql.h>
#include <sqlext.h>

namespace quorvel {

namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

const SQLWCHAR* wide(const QString& text)
{
    return reinterpret_cast<const SQLWCHAR*>(text.utf16());
}

QString from_wide(const SQLWCHAR* text, qsizetype length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

// The diagnostic records of a handle, read as Qt's ODBC driver reads them (each text once,
// joined by blanks, the native code of the last), so that a row refused in an array is told
// in the words of the same row refused alone.
struct Diagnostics
{
    QString text;
    QString native_code;
};

Diagnostics diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    Diagnostics found;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN r = SQLGetDiagRecW(type, handle, record, state, &native, nullptr, 0, &length);
        if (!SQL_SUCCEEDED(r))
            break;
        std::vector<SQLWCHAR> message(size_t(length) + 1);
        r = SQLGetDiagRecW(type, handle, record, state, &native, message.data(),
                           SQLSMALLINT(message.size()), &length);
        if (!SQL_SUCCEEDED(r))
            break;
        found.native_code = QString::number(native);
        const QString text = from_wide(message.data(), length);
        if (found.text != text)
            found.text += (found.text.isEmpty() ? QString() : QStringLiteral(" ")) + text;
    }
    return found;
}

// The diagnostics of a handle as the error Qt's driver would have raised for them, so that
// its kind (lost, time-out, refused) is read the same way.
Error diagnostics_error(SQLSMALLINT type, SQLHANDLE handle, const QString& statement)
{
    const Diagnostics found = diagnostics(type, handle);
    return odbc_error(
        QSqlError(QString(), found.text, QSqlError::StatementError, found.native_code), statement);
}

class StatementHandle
{
public:
    explicit StatementHandle(SQLHDBC connection)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle_)))
            throw diagnostics_error(SQL_HANDLE_DBC, connection, {});
    }
    ~StatementHandle() { SQLFreeHandle(SQL_HANDLE_STMT, handle_); }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    SQLHSTMT get() const { return handle_; }

private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

// One parameter's values for every row, bound column-wise. An empty or null text binds as
// SQL NULL (what the billing database stores for the empty text); numbers as the one-row
// path binds them: a double as SQL_DOUBLE, a whole number as SQL_BIGINT.
class ParameterColumn
{
public:
    ParameterColumn(const std::vector<QVariantList>& rows, int column)
        : lengths_(rows.size(), SQL_NULL_DATA)
    {
        kind_ = kind_of(rows, column);
        if (kind_ == Kind::text) {
            for (const QVariantList& row : rows)
                width_ = std::max(width_, row[column].toString().size());
            width_ += 1;
            texts_.assign(rows.size() * size_t(width_), 0);
        } else {
            numbers_.resize(rows.size());
        }
        for (size_t i = 0; i < rows.size(); ++i)
            set(i, rows[i][column]);
    }

    SQLRETURN bind(SQLHSTMT statement, SQLUSMALLINT position)
    {
        switch (kind_) {
        case Kind::text:
            return SQLBindParameter(statement, position, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                    SQLULEN(std::max<qsizetype>(1, width_ - 1)), 0, texts_.data(),
                                    SQLLEN(width_ * sizeof(SQLWCHAR)), lengths_.data());
        case Kind::real:
            return SQLBindParameter(statement, position, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE,
                                    15, 0, numbers_.data(), sizeof(double), lengths_.data());
        case Kind::whole:
            break;
        }
        return SQLBindParameter(statement, position, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19,
                                0, numbers_.data(), sizeof(qint64), lengths_.data());
    }

private:
    enum class Kind { text, real, whole };

    static bool is_number(const QVariant& value)
    {
        switch (value.metaType().id()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
        }
    }

    // Numbers stay numbers only when every value of the column is one (or null).
    static Kind kind_of(const std::vector<QVariantList>& rows, int column)
    {
        bool real = false;
        bool any_number = false;
        for (const QVariantList& row : rows) {
            const QVariant& value = row[column];
            if (value.isNull())
                continue;
            if (!is_number(value))
                return Kind::text;
            any_number = true;
            real = real || value.metaType().id() == QMetaType::Double ||
                   value.metaType().id() == QMetaType::Float;
        }
        return !any_number ? Kind::text : real ? Kind::real : Kind::whole;
    }

    void set(size_t row, const QVariant& value)
    {
        if (value.isNull())
            return;
        if (kind_ == Kind::text) {
            const QString text =
                is_number(value) ? plain_decimal(value.toDouble()) : value.toString();
            if (text.isEmpty())
                return;
            std::copy(text.utf16(), text.utf16() + text.size(),
                      reinterpret_cast<char16_t*>(texts_.data()) + row * size_t(width_));
            lengths_[row] = SQLLEN(text.size() * sizeof(SQLWCHAR));
            return;
        }
        if (kind_ == Kind::real) {
            const double number = value.toDouble();
            std::memcpy(&numbers_[row], &number, sizeof number);
        } else {
            numbers_[row] = value.toLongLong();
        }
        lengths_[row] = 0;
    }

    Kind kind_ = Kind::text;
    qsizetype width_ = 0; // characters per row, the terminating zero included
    std::vector<SQLWCHAR> texts_;
    std::vector<qint64> numbers_; // a double's bits, or a whole number
    std::vector<SQLLEN> lengths_;
};

SQLHDBC odbc_handle(const QString& connection_name)
{
    const QVariant handle = QSqlDatabase::database(connection_name, false).driver()->handle();
    // Qt gives the connection's SQLHDBC, a void*.
    if (!handle.isValid() || handle.metaType() != QMetaType::fromType<SQLHANDLE>())
        throw Error(QStringLiteral("O driver ODBC não deu acesso à sua conexão."));
    return *static_cast<const SQLHANDLE*>(handle.data());
}

} // namespace

OdbcArrayOutcome OdbcSession::execute_array(const QString& statement,
                                            const std::vector<QVariantList>& rows)
{
    OdbcArrayOutcome outcome;
    if (rows.empty())
        return outcome;
    const SQLHDBC connection = odbc_handle(name_);
    const StatementHandle handle(connection);
    const SQLHSTMT stmt = handle.get();
    if (!SQL_SUCCEEDED(SQLPrepareW(stmt, const_cast<SQLWCHAR*>(wide(statement)), SQL_NTS)))
        throw diagnostics_error(SQL_HANDLE_STMT, stmt, statement);

    std::vector<SQLUSMALLINT> statuses(rows.size(), SQL_PARAM_DIAG_UNAVAILABLE);
    SQLULEN processed = 0;
    // The query time-out of every billing statement: an array held up by another session's
    // lock is cancelled by the driver as a single statement would be.
    const SQLULEN seconds = SQLULEN(std::max<qint64>(1, (limits_.lock_wait.count() + 999) / 1000));
    const bool set =
        SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                                     reinterpret_cast<SQLPOINTER>(seconds), 0)) &&
        SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE,
                                     SQLPOINTER(SQL_PARAM_BIND_BY_COLUMN), 0)) &&
        SQL_SUCCEEDED(
            SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, SQLPOINTER(SQLULEN(rows.size())), 0)) &&
        SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses.data(), 0)) &&
        SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0));
    if (!set)
        throw diagnostics_error(SQL_HANDLE_STMT, stmt, statement);
    std::vector<ParameterColumn> columns;
    const int count = int(rows.front().size());
    columns.reserve(size_t(count));
    for (int column = 0; column < count; ++column) {
        columns.emplace_back(rows, column);
        if (!SQL_SUCCEEDED(columns.back().bind(stmt, SQLUSMALLINT(column + 1))))
            throw diagnostics_error(SQL_HANDLE_STMT, stmt, statement);
    }

    const SQLRETURN result = SQLExecute(stmt);
    const bool whole = result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
    // The rows the driver marks refused. One is the row; several (psqlODBC sends an array in
    // chunks of rows and marks every row of a refused chunk) leave the row to be found.
    qsizetype first_refused = -1;
    qsizetype refused_rows = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (statuses[i] == SQL_PARAM_ERROR) {
            if (first_refused < 0)
                first_refused = qsizetype(i);
            ++refused_rows;
        }
    if (whole && first_refused < 0) {
        outcome.done = qsizetype(rows.size());
        return outcome;
    }
    const Error array_failure = diagnostics_error(SQL_HANDLE_STMT, stmt, statement);
    if (refused_rows == 1) {
        outcome.done = first_refused;
        outcome.failure = array_failure;
        return outcome;
    }
    // The rows from the first marked (or, with none marked, from the last processed) go
    // again one at a time, so that the refused one is found and told in its own words.
    const qsizetype from = first_refused >= 0                          ? first_refused
                           : processed > 0 && processed <= rows.size() ? qsizetype(processed) - 1
                                                                       : 0;
    for (qsizetype i = from; i < qsizetype(rows.size()); ++i) {
        try {
            execute(statement, rows[size_t(i)]);
        } catch (const Error& error) {
            outcome.done = i;
            outcome.failure = error;
            return outcome;
        }
    }
    outcome.done = from; // every row went in alone: the array's failure stands
    outcome.failure = array_failure;
    return outcome;
}

} // namespace quorvel
