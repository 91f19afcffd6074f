#include "reference_lists/reference_lists.h"

#include "database/connection.h"
#include "database/error.h"

namespace quorvel {
namespace {

// Runs the query, and only once it has answered empties the list and adds the text of the
// given field of every row, in the order the database gives them. A row whose field cannot be
// read as text (a null) stops the filling there.
void refill(Connection& connection, const QString& query, int field, const lista_referencia& list)
{
    Recordset rows = connection.execute(query);
    list.limpa();
    for (; !rows.eof(); rows.move_next())
        list.acrescenta(as_text(rows.value(field)));
}

} // namespace

void atualiza_operadoras(const credenciais_faturamento& credenciais, bool com_tipos_e_clientes,
                         const destino_listas& destino, const WaitLimits& limites)
{
    QString failure;
    try {
        Connection connection;
        connection.open(credenciais, limites);
        refill(connection,
               QStringLiteral("select descricao from operadoras_teste order by descricao"), 0,
               destino.operadoras);
        if (com_tipos_e_clientes) {
            refill(connection,
                   QStringLiteral("select distinct codigo, descricao from CONTA_TELEFONICA_TIPOS"),
                   1, destino.tipos_conta);
            refill(connection,
                   QStringLiteral(
                       "select distinct codigo, nome_cliente from CONTA_TELEFONICA_CLIENTES"),
                   1, destino.clientes);
        }
    } catch (const std::exception& error) {
        failure = description_of(error);
        if (destino.falha)
            destino.falha(error);
    }
    // The connection is closed by now: the box does not keep it open while it waits.
    if (!failure.isEmpty())
        destino.mostra_erro(failure);
}

} // namespace quorvel
