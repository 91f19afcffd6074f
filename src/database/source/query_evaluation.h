#pragma once

#include "database/recordset.h"
#include "database/source/source_database.h"
#include "database/source/source_statements.h"

namespace quorvel {

// Evaluates a described query by reading the rows of its table: a count, the least or
// greatest value of a column, or the six values of every record in extension order.
Recordset evaluate(SourceDatabase& database, const SourceQuery& query);

} // namespace quorvel
