/*
 * Describes the bill table in memory only; rows are first checked when write_jet4_mdb encodes
 * them.
 */
#include "jet4_writer/bill_table.h"

#include <utility>

namespace quorvel {

Jet4Table bill_table(std::vector<Jet4Row> rows, BillColumnTypes types)
{
    Jet4Table table;
    table.name = QStringLiteral("Chamadas");
    // Rows match these columns by position, so reordering them means reordering every caller's
    // values.
    table.columns = {
        {QStringLiteral("NumeroB"), Jet4Type::Text}, {QStringLiteral("Ramal"), Jet4Type::Text},
        {QStringLiteral("Data"), types.data},        {QStringLiteral("Hora"), Jet4Type::Text},
        {QStringLiteral("Duracao"), Jet4Type::Text}, {QStringLiteral("Custo"), types.custo}};
    table.rows = std::move(rows);
    return table;
}

} // namespace quorvel
