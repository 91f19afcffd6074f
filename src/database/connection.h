#pragma once

#include "database/credenciais_faturamento.h"
#include "database/dialect.h"
#include "database/error.h"
#include "database/odbc_session.h"
#include "database/pg_session.h"
#include "database/recordset.h"
#include "database/waits.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace quorvel {

// A connection to the billing database. Credentials whose `banco` has the form
// postgresql://host[:port]/dbname open PostgreSQL directly through libpq; any other `banco` is
// the name of an ODBC data source (Oracle in production), reached through Qt's ODBC driver.
// Either way every statement text is prepared once per connection and its values are bound to
// it. Created closed; destroying it closes it. It holds the session of its backend (PgSession,
// OdbcSession: the same members for what it asks of them) and forwards to it.
class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Every billing connection opens here, with its waits bounded by `limits`: on PostgreSQL
    // the lock wait (lock_timeout), the opening, a silent network and a silent server, each
    // wait running `hooks` meanwhile; on ODBC the login time-out and, on every statement,
    // the query time-out of the lock wait.
    void open(const credenciais_faturamento& credenciais, const WaitLimits& limits = {},
              WaitHooks hooks = {});
    // What the waits of an open PostgreSQL connection do from now on (ODBC waits in its
    // driver, bounded by the time-outs alone).
    void set_wait_hooks(WaitHooks hooks);
    // Runs one statement at once, with its "?" placeholders bound to `values` in order. A
    // query gives its result on the first row; any other statement an empty result.
    Recordset execute(const QString& statement, const QVariantList& values = {});
    // 1 while open, 0 when closed, or once a PostgreSQL connection broke or was given up.
    int state() const;
    void close();

    // A short transaction, for a check and the write it guards: until commit or rollback the
    // statements take effect together, and the locks they take are held. Raises Error when
    // the database refuses; rollback never raises (a broken connection ends it anyway).
    void begin_transaction();
    void commit();
    void rollback() noexcept;
    bool in_transaction() const { return in_transaction_; }

    // Valid while open.
    const Dialect& dialect() const { return dialect_; }
    // The PostgreSQL server process this connection was opened on, also after the connection
    // broke or was given up; none through ODBC.
    std::optional<int> backend_pid() const { return backend_pid_; }

    // True while open on an ODBC data source.
    bool odbc() const { return session_ && std::holds_alternative<OdbcSession>(*session_); }

    // ODBC only: one statement executed once for many rows of values, as one array of
    // parameter sets (OdbcSession::execute_array). The rows before `done` took effect;
    // `failure`, when set, is what the database answered for row `done`. Rows after it may
    // have taken effect too, by the driver's own rules. Raises Error when the statement cannot
    // be run at all.
    using ArrayOutcome = OdbcArrayOutcome;
    ArrayOutcome execute_array(const QString& statement, const std::vector<QVariantList>& rows);

private:
    friend class Pipeline;

    std::optional<std::variant<PgSession, OdbcSession>> session_; // while open
    std::optional<int> backend_pid_;
    Dialect dialect_;
    bool in_transaction_ = false;
};

// Statements sent on a connection one after another, each taking effect by itself, whose
// answers are handed back in the order sent. On PostgreSQL up to `window` statements are on
// their way at once (libpq's pipeline mode); with a window of 0, and on every ODBC
// connection, each statement is sent and answered before the next. Whoever sends cannot tell
// the two apart but by their speed. Nothing else may be sent on the connection meanwhile.
class Pipeline
{
public:
    using Answer = std::function<void(const Recordset& result)>;

    // With `grouped`, the statements sent take effect together up to each sync_point (one
    // transaction each), and those after the last one at commit; a group that holds a failure,
    // or is still open when the pipeline goes, is rolled back.
    Pipeline(Connection& connection, int window, bool grouped = false);
    // Answers still due are read and dropped: their statements have taken effect, but
    // nobody is told.
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Sends one statement; `answer` gets its result once it arrives. A statement that fails
    // raises Error from the call that reads its answer (this one, a later one or finish),
    // and no answer after it is handed on.
    void send(const QString& statement, const QVariantList& values, const Answer& answer = {});
    // Calls `step` once every answer to the statements sent before it has been handed on.
    void then(const std::function<void()>& step);
    // Waits for every answer still due and hands each on.
    void finish();
    // Grouped: ends the current group (its statements committed) and starts the next.
    void sync_point();
    // Grouped: waits for every answer and commits the last group.
    void commit();

private:
    Connection& connection_;
    PgSession* session_ = nullptr; // null: one statement at a time
    bool grouped_ = false;
};

} // namespace quorvel
