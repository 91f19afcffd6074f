#pragma once

#include "database/connection.h"
#include "database/recordset.h"
#include "import/insere_cdr.h"
#include "import/parametros_importacao.h"
#include "import/run_logs.h"

#include <functional>

namespace quorvel {

// What the record loop does around each record, beside the statements.
struct passos_registro
{
    std::function<void()> antes;           // at the top of every record read
    std::function<void(qint64)> concluido; // once the record's statements have been answered
};

// The record loop on an ODBC billing connection, `tamanho_lote` records at a time: for each
// batch the count of each of its distinct extensions once, in record order, then the
// inserts of its records due as one execution of an array of parameter sets. The run log,
// the progress, the counts and every error are those of the loop that sends one statement
// at a time: a record refused in the array fails the run at that record, with the
// database's words, and the records after it in the same array carry the tag like the rest.
// With `registros_por_transacao` above 1 the records' statements are committed every that
// many records; a failure rolls back what is not yet committed. `lidos` counts the records
// of the source result read before.
void carrega_em_lotes(Connection& conexao, logs_execucao& logs, const contexto_cdr& contexto,
                      estado_cdr& estado, Recordset& linhas,
                      const parametros_importacao& p_normalizador, qint64 lidos, int tamanho_lote,
                      int registros_por_transacao, const passos_registro& passos);

} // namespace quorvel
