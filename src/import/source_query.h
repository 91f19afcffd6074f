#pragma once

#include "database/recordset.h"
#include "database/source/source_connection.h"
#include "import/parametros_importacao.h"
#include "import/run_logs.h"

namespace quorvel {

// The count of the source table's rows and the query over it, as one run reads them.
struct resultado_origem
{
    double total_registros = 0; // only for the progress text; it bounds nothing
    Recordset registros;        // six values per row, sorted by the stored extension
};

// The statements, built from the operator's table and column names. Without
// `substitutos_ramal_hora` a null extension or start time stays null.
SourceCount contagem_origem(const parametros_importacao& p);
SourceRecords consulta_registros_origem(const parametros_importacao& p,
                                        bool substitutos_ramal_hora = true);

// Counts and queries the source table, each statement written to the statement log just
// before it is sent on `conexao_origem`.
resultado_origem consulta_origem(SourceConnection& conexao_origem, logs_execucao& logs,
                                 const parametros_importacao& p,
                                 bool substitutos_ramal_hora = true);

} // namespace quorvel
