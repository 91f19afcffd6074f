/*
 * Serialises the writers of the billing database with a table lock, and identifies and ends the
 * database session of an earlier run. A session is recorded as its pid with two start times;
 * ending it checks all three before and after asking the server to terminate it. The session parts
 * work on PostgreSQL only: elsewhere the identity comes back unfilled and there is nothing to end.
 */
#include "import/trava_faturamento.h"

#include "database/error.h"
#include "database/value.h"

#include <QThread>

namespace quorvel {
namespace {

bool postgresql(const Connection& conexao)
{
    return conexao.dialect().kind == DatabaseKind::PostgreSQL;
}

// The session is the same one while its pid started at the same moment on a server that
// has not restarted since.
QString sessao_viva()
{
    return QStringLiteral("select count(*) from pg_stat_activity where pid = ? and "
                          "extract(epoch from backend_start)::text = ? and "
                          "extract(epoch from pg_postmaster_start_time())::text = ?");
}

// All three values have to match, since the server may give the pid of an ended session to a new
// one.
bool viva(Connection& conexao, const sessao_faturamento& sessao)
{
    return as_double(conexao
                         .execute(sessao_viva(),
                                  {sessao.pid, sessao.inicio_sessao, sessao.inicio_servidor})
                         .value(0)) != 0;
}

} // namespace

// In PostgreSQL this mode still lets plain selects read the table, but holds off writers and other
// takers of the lock until the transaction ends.
QString instrucao_trava()
{
    return QStringLiteral("lock table contas_telefonicas in exclusive mode");
}

// On success the transaction is left open, because the lock lasts only as long as it does; the
// caller ends it.
void toma_trava(Connection& conexao)
{
    conexao.begin_transaction();
    try {
        conexao.execute(instrucao_trava());
    } catch (const Error& erro) {
        // Without the rollback the connection would be left inside a failed transaction.
        conexao.rollback();
        throw Error(QStringLiteral("Outra importação ocupa o banco de faturamento (a tabela "
                                   "contas_telefonicas está travada): %1")
                        .arg(erro.description()),
                    erro.native_code(), erro.statement(), erro.categoria());
    }
}

sessao_faturamento sessao_da_conexao(Connection& conexao)
{
    sessao_faturamento sessao;
    const std::optional<int> pid = conexao.backend_pid();
    if (!postgresql(conexao) || !pid)
        return sessao;
    const Recordset linha =
        conexao.execute(QStringLiteral("select extract(epoch from backend_start)::text, "
                                       "extract(epoch from pg_postmaster_start_time())::text "
                                       "from pg_stat_activity where pid = ?"),
                        {*pid});
    if (linha.eof())
        return sessao;
    sessao.pid = *pid;
    // The times are kept as the server's own text, so the later comparison is exact, with no
    // rounding on the way.
    sessao.inicio_sessao = as_text(linha.value(0));
    sessao.inicio_servidor = as_text(linha.value(1));
    return sessao;
}

void encerra_sessao(Connection& conexao, const sessao_faturamento& sessao,
                    std::chrono::milliseconds prazo)
{
    // The last test keeps the connection from terminating itself when it has the recorded pid.
    if (!sessao.conhecida() || !postgresql(conexao) || conexao.backend_pid() == sessao.pid)
        return;
    if (!viva(conexao, sessao))
        return;
    // This only signals the session, which may take a while to go, hence the polling below.
    conexao.execute(QStringLiteral("select pg_terminate_backend(?)"), {sessao.pid});
    const auto limite = std::chrono::steady_clock::now() + prazo;
    // The session is looked at before the clock, so one already gone succeeds even with a `prazo`
    // of zero.
    while (viva(conexao, sessao)) {
        if (std::chrono::steady_clock::now() >= limite)
            throw Error(QStringLiteral("A sessão %1 da importação continua ativa no banco de "
                                       "faturamento e não pôde ser encerrada: nada foi decidido "
                                       "nem excluído.")
                            .arg(sessao.pid),
                        {}, {}, categoria_falha::espera_esgotada);
        QThread::msleep(20);
    }
}

} // namespace quorvel
