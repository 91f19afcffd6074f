#pragma once

#include "database/source/jet_page.h"
#include "database/value.h"

#include <QString>
#include <mdbtools.h>
#include <optional>
#include <variant>

namespace quorvel {

// One column's value in the row just read: the raw bytes of fixed-size types (converted
// here, since libmdb's own text rounds doubles and formats dates by the C locale), text for
// the others.
struct Cell
{
    int type = 0;
    bool null = true;
    unsigned char raw[8] = {};
    QString text;
};

// The bytes a fixed-size type takes in a row; 0 for the others.
constexpr int fixed_size(int type)
{
    switch (type) {
    case MDB_BYTE:
        return 1;
    case MDB_INT:
        return 2;
    case MDB_LONGINT:
    case MDB_FLOAT:
        return 4;
    case MDB_MONEY:
    case MDB_DOUBLE:
    case MDB_DATETIME:
    case jet::ace_type_big_number:
        return 8;
    default:
        return 0;
    }
}

// The types whose value a cell holds as text: libmdb's for texts, memos and replication
// IDs, our own digits for decimals, the stored digits of an extended date.
constexpr bool kept_as_text(int type)
{
    return type == MDB_TEXT || type == MDB_MEMO || type == MDB_NUMERIC || type == MDB_REPID ||
           type == jet::ace_type_extended_date;
}

// An extended date keeps its day since 0001-01-01, a colon and its time of day in units of
// 100 ns, each as 19 ASCII digits (then the precision, not needed).
constexpr int extended_date_digits = 39;

// The text of a Jet 4 decimal's 17 stored bytes, with `scale` digits after the point.
QString numeric_text(const unsigned char* raw, int scale);

// The cell's value in the type the file holds it in. A date outside the range Jet stores
// raises Error.
Value cell_value(const Cell& cell);

// What a cell is ordered by (nullopt for a null), as the source engine orders values:
// numbers and dates by the stored number, texts regardless of letter case.
using OrderValue = std::variant<qint64, double, QString>;
std::optional<OrderValue> order_value(const Cell& cell);

// Negative, zero or positive as a orders before, with or after b, both of one column.
int compare_order(const OrderValue& a, const OrderValue& b);

} // namespace quorvel
