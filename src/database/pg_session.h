#pragma once

#include "database/credenciais_faturamento.h"
#include "database/recordset.h"
#include "database/waits.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>

struct pg_conn;
struct pg_result;

namespace quorvel {

class Error;

// A billing connection to PostgreSQL through libpq. Values travel as bound parameters of the
// extended protocol, never inside the statement text; each statement text is prepared once,
// the first time it is sent. Every statement takes effect by itself (autocommit).
//
// In pipeline mode statements go out without waiting for the answers of those before them;
// each is followed by its own synchronisation point, so a failing one does not stop the
// others, and the answers are handed back in the order sent.
class PgSession
{
public:
    using Answer = std::function<void(const Recordset& result)>;

    // Opens the database of `credenciais.banco`, postgresql://host[:port]/dbname. Raises Error
    // when that is no such address, or the server cannot be reached or refuses the login.
    // Every wait for the server, opening included, is bounded by `limits` and runs `hooks`
    // meanwhile.
    PgSession(const credenciais_faturamento& credenciais, const WaitLimits& limits = {},
              WaitHooks hooks = {});
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // False once the connection broke or was given up: nothing more can be sent on it.
    bool is_open() const;
    // The server process of this session (PQbackendPID), kept after it broke.
    int backend_pid() const { return backend_pid_; }
    void set_wait_hooks(WaitHooks hooks) { hooks_ = std::move(hooks); }

    // Runs one statement and waits for its result ("?" placeholders bound in order).
    Recordset execute(const QString& statement, const QVariantList& values);
    // A transaction around the statements executed from begin to commit or rollback. A
    // failed commit ends the transaction too; rollback never raises (a broken connection has
    // ended it in the server already).
    void begin();
    void commit();
    void rollback() noexcept;

    // Pipeline mode, from begin_pipeline to end_pipeline. `send` queues a statement with
    // what to do with its result; once `window` statements are unanswered it first waits for
    // the oldest. A failed statement raises Error from the call that reads its answer, and
    // the answers after it are not handed on.
    // With `grouped`, the statements sent take effect together, as one transaction, up to the
    // next sync_point: a failed one rolls back its whole group.
    void begin_pipeline(int window, bool grouped = false);
    // The end of a group: what was sent since the last one is committed.
    void sync_point();
    void send(const QString& statement, const QVariantList& values, Answer answer);
    // Calls `step` once the answers of everything sent before it have been handed on.
    void then(std::function<void()> step);
    // Waits for every answer still due and hands each on.
    void finish_pipeline();
    // Leaves pipeline mode; answers still due are read and dropped. Never raises.
    void end_pipeline();

private:
    // A statement on its way, or a step waiting for the answers before it.
    struct Pending
    {
        Answer answer;
        QString statement;
        std::shared_ptr<pg_result> result = {}; // once it has arrived
        std::function<void()> step = {};        // for a step: no statement, no answer
        bool synced = true; // a synchronisation point follows the statement's results
        bool sync = false;  // a synchronisation point of its own: no statement, no answer
    };

    void connect(const char* const* keywords, const char* const* values);
    const QByteArray& prepared(const QString& statement);
    std::shared_ptr<pg_result> result_of_sent();
    void flush();
    void wait_for_socket(bool write);
    bool socket_ready(short events, std::chrono::steady_clock::time_point until);
    void wait_pass();
    void drain_after_failure();
    void give_up();
    [[noreturn]] void give_up(const Error& reason);
    void send_sync();
    void read_one_answer(bool hand_on);
    void hand_on_one_answer();
    void discard_one_answer();
    void read_result(Pending& oldest);
    [[noreturn]] void connection_failed();

    pg_conn* connection_ = nullptr;
    int backend_pid_ = 0;
    WaitLimits limits_;
    WaitHooks hooks_;
    std::chrono::steady_clock::time_point last_pass_ = std::chrono::steady_clock::now();
    // Gone with the session; the results it gave watch it.
    std::shared_ptr<const bool> open_ = std::make_shared<const bool>(true);
    std::map<QString, QByteArray> prepared_; // statement text -> name of its prepared form
    bool in_pipeline_ = false;
    int window_ = 1;
    bool grouped_ = false;
    bool unsynced_ = false; // statements sent since the last synchronisation point
    std::deque<Pending> pending_;
    std::exception_ptr failure_; // what ended the pipeline: raised again by every later call
};

} // namespace quorvel
