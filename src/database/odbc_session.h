#pragma once

#include "database/credenciais_faturamento.h"
#include "database/dialect.h"
#include "database/error.h"
#include "database/recordset.h"
#include "database/waits.h"

#include <QString>
#include <QVariantList>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSqlError;

namespace quorvel {

struct PreparedStatement;

// A failed ODBC statement as an Error of the kind the database's answer tells.
Error odbc_error(const QSqlError& error, const QString& statement);

// What an array of parameter sets did: the rows before `done` took effect; `failure`, when
// set, is what the database answered for row `done`. Rows after it may have taken effect too,
// by the driver's own rules.
struct OdbcArrayOutcome
{
    qsizetype done = 0;
    std::optional<Error> failure;
};

// A billing connection to an ODBC data source (Oracle in production) through Qt's ODBC
// driver, open from its construction to its destruction. Each statement text is prepared once
// and its values are bound to it; every statement takes effect by itself unless a
// transaction is open. Its waits are the driver's, bounded by the login time-out and, on
// every statement, the query time-out of the lock wait.
class OdbcSession
{
public:
    // Raises Error when the data source cannot be opened or is neither Oracle nor
    // PostgreSQL.
    OdbcSession(const credenciais_faturamento& credenciais, const WaitLimits& limits);
    ~OdbcSession();
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    // The database behind the data source.
    DatabaseKind kind() const { return kind_; }
    // An ODBC connection stays open until closed: a broken one tells so at its next statement.
    bool is_open() const { return true; }
    // The driver waits by itself: there is nothing to run meanwhile.
    void set_wait_hooks(const WaitHooks& /*hooks*/) {}

    // Runs one statement ("?" placeholders bound in order). A query gives its result on the
    // first row; any other statement an empty result.
    Recordset execute(const QString& statement, const QVariantList& values);
    void begin();
    // A commit the database refuses rolls the transaction back and raises Error.
    void commit();
    // Never raises.
    void rollback() noexcept;

    // One statement executed once for many rows of values, as one array of parameter sets
    // (odbc_array.cpp). Raises Error when the statement cannot be run at all.
    OdbcArrayOutcome execute_array(const QString& statement, const std::vector<QVariantList>& rows);

private:
    std::shared_ptr<PreparedStatement> prepared(const QString& statement);
    QVariant bound(const QVariant& value) const;
    void close() noexcept;

    WaitLimits limits_;
    QString name_; // of the Qt ODBC connection
    DatabaseKind kind_ = DatabaseKind::Oracle;
    std::map<QString, std::shared_ptr<PreparedStatement>> prepared_;
};

} // namespace quorvel
