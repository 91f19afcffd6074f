#include "database/odbc_session.h"

#include "database/error_text.h"
#include "database/value.h"

#include <QAtomicInteger>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <sql.h>
#include <sqlext.h>

namespace quorvel {

// A statement prepared once and executed again for every later call with the same text.
// `busy` while a result of it is being read: a second execute of the same text meanwhile
// prepares a copy of its own rather than disturb that result.
struct PreparedStatement
{
    std::optional<QSqlQuery> query;
    bool busy = false;
};

namespace {

QString next_connection_name()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("quorvel-billing-%1").arg(counter.fetchAndAddRelaxed(1));
}

QString database_message(const QSqlError& error)
{
    const QString text = error.databaseText().trimmed();
    return database_text(text.isEmpty() ? error.driverText() : text);
}

} // namespace

// A failed ODBC statement, with its kind read from the Oracle error number, or else from the
// words of a lost connection (a driver that gives no number).
Error odbc_error(const QSqlError& error, const QString& statement)
{
    const QString text = database_message(error);
    categoria_falha category = category_of_oracle(text, error.nativeErrorCode());
    // The query time-out cancels the statement: through psqlODBC the server says so in words.
    static const QRegularExpression cancelled(
        QStringLiteral("canceling statement due to (?:statement timeout|user request)"));
    if (category == categoria_falha::recusada && connection_lost(text, error.nativeErrorCode()))
        category = categoria_falha::conexao_perdida;
    else if (category == categoria_falha::recusada &&
             (lock_wait_ended(text, error.nativeErrorCode()) || cancelled.match(text).hasMatch()))
        category = categoria_falha::espera_esgotada;
    return Error(text, error.nativeErrorCode(), statement, category);
}

namespace {

// The driver's statement handle gets the query time-out: a statement waiting longer (for a
// lock, above all, which Oracle otherwise waits for without end) is cancelled by the driver.
void set_query_timeout(const QSqlQuery& query, std::chrono::milliseconds limit)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    if (!handle.isValid() || handle.metaType() != QMetaType::fromType<SQLHANDLE>())
        return;
    SQLHANDLE statement = *static_cast<const SQLHANDLE*>(handle.constData());
    if (!statement)
        return;
    const SQLULEN seconds = SQLULEN(std::max<qint64>(1, (limit.count() + 999) / 1000));
    SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0);
}

QString braced(QString value)
{
    return QLatin1Char('{') + value.replace(QLatin1Char('}'), QLatin1String("}}")) +
           QLatin1Char('}');
}

// Attribute values are brace-quoted when they hold what could end them; others stay as
// typed, since some drivers (psqlODBC for UID) read a quoted value with its braces.
QString attribute_value(const QString& value)
{
    const bool needs_quotes = value.contains(QLatin1Char(';')) ||
                              value.contains(QLatin1Char('{')) ||
                              value.contains(QLatin1Char('}')) || value.trimmed() != value;
    return needs_quotes ? braced(value) : value;
}

QString checked_data_source_name(const QString& dsn)
{
    // ODBC forbids these in data source names, and drivers read the name unquoted.
    static const QString forbidden = QStringLiteral("[]{}(),;?*=!@\\");
    for (const QChar character : dsn) {
        if (forbidden.contains(character))
            throw Error(QStringLiteral("O nome da fonte de dados \"%1\" contém o caractere \"%2\", "
                                       "que um nome de fonte de dados ODBC não pode conter.")
                            .arg(dsn, character));
    }
    return dsn;
}

QSqlDatabase add_odbc_database(const QString& name, const credenciais_faturamento& credenciais)
{
    // Qt's ODBC driver makes "DSN=" + name + ";UID=" + user + ";PWD=" + password of these,
    // appending user and password as they are: they arrive here already quoted.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
    db.setDatabaseName(checked_data_source_name(credenciais.banco));
    db.setUserName(attribute_value(credenciais.usuario));
    db.setPassword(attribute_value(credenciais.senha));
    return db;
}

std::optional<DatabaseKind> database_kind(const QSqlDatabase& db)
{
    switch (db.driver()->dbmsType()) {
    case QSqlDriver::Oracle:
        return DatabaseKind::Oracle;
    case QSqlDriver::PostgreSQL:
        return DatabaseKind::PostgreSQL;
    default:
        return std::nullopt;
    }
}

// Numeric columns arrive as exact text in high precision, in the session's regional form
// under some ODBC clients; keep them as decimals.
Value field_value(const QSqlQuery& query, int position, const QSqlRecord& record)
{
    const QVariant variant = query.value(position);
    if (!variant.isNull() && variant.metaType().id() == QMetaType::QString &&
        record.field(position).metaType().id() == QMetaType::Double)
        return decimal_from_database_text(variant.toString());
    return from_qvariant(variant);
}

// Clears `busy` of the statement when the last copy of its result is gone.
struct ResultLease
{
    explicit ResultLease(std::shared_ptr<PreparedStatement> leased) : statement(std::move(leased))
    {
        statement->busy = true;
    }
    ResultLease(const ResultLease&) = delete;
    ResultLease& operator=(const ResultLease&) = delete;
    ~ResultLease()
    {
        if (statement->query)
            statement->query->finish();
        statement->busy = false;
    }
    std::shared_ptr<PreparedStatement> statement;
};

// A result read one row ahead: once its last row has been read it gives its statement back,
// so a result still alive (a count kept in a variable) does not make the next execute of the
// same text prepare a copy of its own.
class ResultCursor
{
public:
    explicit ResultCursor(std::shared_ptr<PreparedStatement> statement)
        : lease_(std::make_unique<ResultLease>(std::move(statement)))
    {
        advance();
    }

    bool fetch(std::vector<Value>& row)
    {
        if (failure_)
            throw *failure_;
        if (!lease_)
            return false;
        if (!lease_->statement->query) // the connection was closed after the last row read
            throw closed_during_read();
        QSqlQuery& query = *lease_->statement->query;
        const QSqlRecord record = query.record();
        row.resize(record.count());
        for (int i = 0; i < record.count(); ++i)
            row[i] = field_value(query, i, record);
        advance();
        return true;
    }

private:
    static Error closed_during_read()
    {
        return Error(QStringLiteral("A conexão com o banco foi fechada durante a leitura."));
    }

    void advance()
    {
        PreparedStatement& prepared = *lease_->statement;
        if (!prepared.query) {
            failure_ = closed_during_read();
        } else if (prepared.query->next()) {
            return;
        } else if (prepared.query->lastError().isValid()) {
            const QSqlError error = prepared.query->lastError();
            failure_ = odbc_error(error, prepared.query->lastQuery());
        }
        lease_.reset();
    }

    std::unique_ptr<ResultLease> lease_; // empty once the last row has been read
    std::optional<Error> failure_;       // raised when the row after the last one is asked for
};

Recordset result_of(std::shared_ptr<PreparedStatement> statement)
{
    auto cursor = std::make_shared<ResultCursor>(std::move(statement));
    return Recordset([cursor](std::vector<Value>& row) { return cursor->fetch(row); });
}

} // namespace

OdbcSession::OdbcSession(const credenciais_faturamento& credenciais, const WaitLimits& limits)
    : limits_(limits), name_(next_connection_name())
{
    std::optional<Error> failure;
    {
        QSqlDatabase db;
        try {
            db = add_odbc_database(name_, credenciais);
            db.setConnectOptions(
                QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1")
                    .arg(std::max<qint64>(1, (limits_.connect.count() + 999) / 1000)));
        } catch (const Error& error) {
            failure = error;
        }
        if (!failure && !db.open()) {
            const QSqlError error = db.lastError();
            const QString text = error.databaseText().trimmed();
            const QString said = text.isEmpty() ? error.driverText() : text;
            const categoria_falha category = open_failure_category(said, error.nativeErrorCode());
            failure =
                Error(open_failure_text(category, said), error.nativeErrorCode(), {}, category);
        }
        if (!failure) {
            if (const auto kind = database_kind(db)) {
                kind_ = *kind;
            } else {
                failure = Error(QStringLiteral("O banco \"%1\" não é Oracle nem PostgreSQL, os "
                                               "únicos bancos de faturamento aceitos.")
                                    .arg(credenciais.banco));
            }
        }
        if (failure)
            db.close();
    }
    if (failure) {
        QSqlDatabase::removeDatabase(name_);
        throw *failure;
    }
    // The lock limit, where the database takes one through this layer.
    const QString lock_limit = Dialect{kind_}.lock_wait_limit(limits_.lock_wait.count());
    if (!lock_limit.isEmpty()) {
        try {
            execute(lock_limit, {});
        } catch (...) {
            close();
            throw;
        }
    }
}

OdbcSession::~OdbcSession()
{
    close();
}

void OdbcSession::close() noexcept
{
    // Prepared statements must be gone before their connection is.
    for (auto& [text, statement] : prepared_)
        statement->query.reset();
    prepared_.clear();
    QSqlDatabase::database(name_, false).close();
    QSqlDatabase::removeDatabase(name_);
}

void OdbcSession::begin()
{
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (!db.transaction())
        throw Error(database_message(db.lastError()), db.lastError().nativeErrorCode());
}

void OdbcSession::commit()
{
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.commit())
        return;
    const QSqlError error = db.lastError();
    rollback();
    throw Error(database_message(error), error.nativeErrorCode());
}

void OdbcSession::rollback() noexcept
{
    // A connection that broke has ended its transaction in the server already.
    QSqlDatabase::database(name_, false).rollback();
}

std::shared_ptr<PreparedStatement> OdbcSession::prepared(const QString& statement)
{
    const auto cached = prepared_.find(statement);
    if (cached != prepared_.end() && !cached->second->busy)
        return cached->second;
    auto fresh = std::make_shared<PreparedStatement>();
    fresh->query.emplace(QSqlDatabase::database(name_, false));
    QSqlQuery& query = *fresh->query;
    // Results are read forward only either way; on a PostgreSQL data source the (small)
    // results are fetched whole, as they always were.
    query.setForwardOnly(kind_ == DatabaseKind::Oracle);
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query.prepare(statement))
        throw odbc_error(query.lastError(), statement);
    set_query_timeout(query, limits_.lock_wait);
    if (cached == prepared_.end())
        prepared_.emplace(statement, fresh);
    return fresh;
}

QVariant OdbcSession::bound(const QVariant& value) const
{
    // PostgreSQL keeps an empty text; the billing database is meant to store it as null.
    if (kind_ == DatabaseKind::PostgreSQL && value.metaType().id() == QMetaType::QString &&
        value.toString().isEmpty())
        return QVariant(QMetaType::fromType<QString>());
    return value;
}

Recordset OdbcSession::execute(const QString& statement, const QVariantList& values)
{
    std::shared_ptr<PreparedStatement> prepared_statement = prepared(statement);
    QSqlQuery& query = *prepared_statement->query;
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), bound(values[i]));
    if (!query.exec())
        throw odbc_error(query.lastError(), statement);
    if (!query.isSelect())
        return Recordset();
    return result_of(std::move(prepared_statement));
}

} // namespace quorvel
