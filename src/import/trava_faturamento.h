#pragma once

// What two runs on one billing database must not do at once, and the session a run wrote on.

#include "database/connection.h"
#include "import/diario_importacao.h"

#include <chrono>

namespace quorvel {

// The statement that takes the lock every run takes on the billing database, inside a short
// transaction, around a check and the write it guards: the run tag's reservation with the
// first tagged write, the bill check with the bill header, the call type and tariff check
// with their creation. An exclusive lock on contas_telefonicas, the same statement on Oracle
// and PostgreSQL: it leaves reading free and makes every other holder wait until commit.
QString instrucao_trava();

// Begins the transaction and takes the lock, waiting as long as the connection's lock wait
// limit allows. Raises Error (the transaction rolled back) when it cannot.
void toma_trava(Connection& conexao);

// The lock for one step: taken on construction, let go by solta (commit: the step's writes
// take effect and the lock goes) or, on any other way out, by rolling the step back.
class trava_escopo
{
public:
    explicit trava_escopo(Connection& conexao) : conexao_(conexao) { toma_trava(conexao_); }
    ~trava_escopo() { conexao_.rollback(); }
    trava_escopo(const trava_escopo&) = delete;
    trava_escopo& operator=(const trava_escopo&) = delete;
    void solta() { conexao_.commit(); }
    void desiste() { conexao_.rollback(); }

private:
    Connection& conexao_;
};

// The session of this connection as the server names it; unknown (pid 0) on ODBC.
sessao_faturamento sessao_da_conexao(Connection& conexao);

// Makes sure that `sessao`, another connection's, has ended before anything is decided from
// what it left: while it lives, a statement of it may still be running and take effect after
// the decision. A live one is ended (pg_terminate_backend; its statement in progress is then
// rolled back) and waited for up to `prazo`. Nothing to do for an unknown session, or on a
// database that cannot be asked (ODBC). Raises Error when it cannot be made sure of.
void encerra_sessao(Connection& conexao, const sessao_faturamento& sessao,
                    std::chrono::milliseconds prazo);

} // namespace quorvel
