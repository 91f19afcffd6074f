/*
 * Opens a billing connection on one of two backends and forwards each call to the session held in
 * a variant, which exists from a successful open until close. The Connection itself keeps just the
 * transaction flag, the dialect and the server process number. Pipeline sits on top: it either
 * hands statements to the PostgreSQL session's own pipeline or runs them one by one through
 * Connection::execute, and its null session pointer tells which. A grouped pipeline without that
 * session uses the connection's transaction, so the connection must outlive it.
 */
#include "database/connection.h"

#include "database/error.h"

namespace quorvel {
namespace {

const QLatin1String postgresql_scheme("postgresql://");

Error not_open(categoria_falha category = categoria_falha::recusada)
{
    return Error(QStringLiteral("A conexão com o banco de faturamento não está aberta."), {}, {},
                 category);
}

} // namespace

Connection::Connection() = default;

Connection::~Connection() = default;

void Connection::open(const credenciais_faturamento& credenciais, const WaitLimits& limits,
                      WaitHooks hooks)
{
    // The old session goes before the new one is built. If opening then throws, session_ stays
    // empty and state() gives 0. The process number is cleared separately because close() leaves
    // it readable.
    close();
    backend_pid_.reset();
    // The scheme is matched in any letter case; whatever does not start with it is taken as an
    // ODBC source name.
    if (credenciais.banco.startsWith(postgresql_scheme, Qt::CaseInsensitive)) {
        auto& session = std::get<PgSession>(
            session_.emplace(std::in_place_type<PgSession>, credenciais, limits, std::move(hooks)));
        dialect_ = Dialect{DatabaseKind::PostgreSQL};
        backend_pid_ = session.backend_pid();
        return;
    }
    auto& session = std::get<OdbcSession>(
        session_.emplace(std::in_place_type<OdbcSession>, credenciais, limits));
    dialect_ = Dialect{session.kind()};
}

void Connection::set_wait_hooks(WaitHooks hooks)
{
    // On a closed connection the hooks are dropped, not kept for a later open.
    if (session_)
        std::visit([&](auto& session) { session.set_wait_hooks(std::move(hooks)); }, *session_);
}

int Connection::state() const
{
    return session_ && std::visit([](const auto& session) { return session.is_open(); }, *session_)
               ? 1
               : 0;
}

void Connection::close()
{
    in_transaction_ = false;
    session_.reset();
}

void Connection::begin_transaction()
{
    if (state() != 1)
        throw not_open();
    std::visit([](auto& session) { session.begin(); }, *session_);
    // Set after begin() has succeeded, so a refused begin leaves nothing for commit or rollback to
    // do.
    in_transaction_ = true;
}

void Connection::commit()
{
    if (!in_transaction_)
        return;
    in_transaction_ = false; // a failed commit ends the transaction too
    std::visit([](auto& session) { session.commit(); }, *session_);
}

void Connection::rollback() noexcept
{
    if (!in_transaction_)
        return;
    in_transaction_ = false;
    if (session_)
        std::visit([](auto& session) { session.rollback(); }, *session_);
}

Recordset Connection::execute(const QString& statement, const QVariantList& values)
{
    if (state() != 1)
        // A PostgreSQL session that broke stays until closed; a closed connection has none.
        throw not_open(session_ ? categoria_falha::conexao_perdida : categoria_falha::recusada);
    return std::visit([&](auto& session) { return session.execute(statement, values); }, *session_);
}

Connection::ArrayOutcome Connection::execute_array(const QString& statement,
                                                   const std::vector<QVariantList>& rows)
{
    // Null both when closed and when the session is PostgreSQL's; either way the caller gets the
    // same error.
    OdbcSession* session = session_ ? std::get_if<OdbcSession>(&*session_) : nullptr;
    if (!session)
        throw not_open();
    return session->execute_array(statement, rows);
}

} // namespace quorvel

namespace quorvel {

Pipeline::Pipeline(Connection& connection, int window, bool grouped)
    : connection_(connection), grouped_(grouped)
{
    if (connection.state() != 1)
        throw Error(QStringLiteral("A conexão com o banco de faturamento não está aberta."));
    PgSession* pg = connection.session_ ? std::get_if<PgSession>(&*connection.session_) : nullptr;
    // With window 0, or on ODBC, session_ stays null, and a grouped pipeline opens an ordinary
    // transaction instead. An ungrouped one then needs no setup.
    if (window > 0 && pg) {
        session_ = pg;
        session_->begin_pipeline(window, grouped);
    } else if (grouped) {
        connection.begin_transaction();
    }
}

Pipeline::~Pipeline()
{
    if (session_)
        session_->end_pipeline();
    else if (grouped_)
        connection_.rollback(); // nothing, once committed
}

void Pipeline::sync_point()
{
    if (!grouped_)
        return;
    if (session_) {
        session_->sync_point();
        return;
    }
    // The next transaction starts at once, so the statements that follow are grouped again.
    connection_.commit();
    connection_.begin_transaction();
}

void Pipeline::commit()
{
    finish();
    if (grouped_ && !session_)
        connection_.commit();
}

void Pipeline::send(const QString& statement, const QVariantList& values, const Answer& answer)
{
    if (session_) {
        session_->send(statement, values, answer);
        return;
    }
    // Here the answer is handed on before send returns. If execute throws, the answer is not
    // called.
    const Recordset result = connection_.execute(statement, values);
    if (answer)
        answer(result);
}

void Pipeline::then(const std::function<void()>& step)
{
    // Without a pipelined session each earlier send has already handed on its answer, so the step
    // can run at once.
    if (session_)
        session_->then(step);
    else
        step();
}

void Pipeline::finish()
{
    if (session_)
        session_->finish_pipeline();
}

} // namespace quorvel
