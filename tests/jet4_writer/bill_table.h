#pragma once

// The bill table the import tests read: a table "Chamadas" of called number, extension, start
// date, start time, duration and cost, in this order, under the names a profile maps.

#include "jet4_writer/jet4_writer.h"

#include <vector>

namespace quorvel {

// The column types that differ between tests; the others are always Text.
struct BillColumnTypes
{
    Jet4Type data = Jet4Type::DateTime;
    Jet4Type custo = Jet4Type::Currency;
};

Jet4Table bill_table(std::vector<Jet4Row> rows, BillColumnTypes types = {});

} // namespace quorvel
