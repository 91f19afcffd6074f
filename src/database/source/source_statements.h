#pragma once

#include "database/value.h"

#include <QString>
#include <functional>
#include <variant>

namespace quorvel {

// The statements the import sends to the source .mdb file. The file is read through
// libmdb, which has no SQL, so each statement is a described query: it renders its Access
// SQL text for the statement log and is evaluated by reading the table's rows.

// select count(*) from [table]
struct SourceCount
{
    QString table;
};

// select min([column]) from [table], or max; nulls are ignored.
struct SourceExtreme
{
    QString table;
    QString column;
    bool maximum = false;
    // When set, values are compared by the number it gives each one (it may raise Error)
    // rather than by their stored order; the value chosen is given as stored.
    std::function<qint64(const Value&)> order_by = {};
};

// The six output values of every row, with their substitutes for missing values, sorted
// ascending by the stored value of the column `ramal`:
//   0  numero_b written twice: "NULO " instead of the first when it is the empty text,
//      "NULO" instead of the second when it is null (a null counts as the empty text)
//   1  ramal, "NULO" when null
//   2  data_inicio, `data_inicio_nula` (a bound text value) when null
//   3  hora_inicio, "000000" when null
//   4  duracao, "0" when null
//   5  custo, no substitute
struct SourceRecords
{
    QString table;
    QString numero_b;
    QString ramal;
    QString data_inicio;
    QString hora_inicio;
    QString duracao;
    QString custo;
    QString data_inicio_nula;
    // False: no substitute for a null ramal or hora_inicio (positions 1 and 3 stay null).
    bool substitutes_ramal_hora = true;
};

using SourceQuery = std::variant<SourceCount, SourceExtreme, SourceRecords>;

// An Access bracketed identifier: "[", the name with every "]" doubled, "]".
QString bracketed(const QString& name);

// The Access SQL text of a query, as the statement log shows it. Multi-line statements
// separate their lines by a carriage return alone; data_inicio_nula stands as "?".
QString access_sql(const SourceQuery& query);

} // namespace quorvel
