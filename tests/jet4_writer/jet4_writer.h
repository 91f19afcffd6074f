#pragma once

// Writes Jet 4 (.mdb) files for tests: a catalog and one or more tables of rows, no indexes,
// no relationships, no properties. Enough for libmdb and mdbtools to read every value back.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <cstdint>
#include <functional>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel {

// The Access column types the writer knows.
enum class Jet4Type {
    YesNo,
    Byte,
    Integer,
    Long,
    Currency,
    Single,
    Double,
    DateTime,
    Text,
    Memo,
    Decimal
};

struct Jet4Column
{
    QString name;
    Jet4Type type = Jet4Type::Text;
    int text_length = 255; // the most characters a Text value may hold (1..255)
    int precision = 18;    // Decimal: the most digits (1..28)
    int scale = 0;         // Decimal: the digits after the point (0..precision)
};

// A currency value: an amount in ten-thousandths, as Jet keeps it (12.34 is 123400).
struct Jet4Currency
{
    std::int64_t ten_thousandths = 0;
};

// A date/time value as Jet keeps it: days since 1899-12-30, the fraction is the time of day.
struct Jet4DateTime
{
    double days = 0;
};

// Raw bytes, for the OLE values of the catalog (a table's property blob).
struct Jet4Bytes
{
    QByteArray bytes;
};

// One cell. Which alternatives a column takes:
//   Yes/No: bool (never null); Byte, Integer, Long: std::int64_t in the type's range;
//   Single, Double: double or std::int64_t; Currency: Jet4Currency; Date/Time: Jet4DateTime;
//   Text, Memo: QString (an empty QString is the empty text, not null); a memo over 1 KB goes
//   to long-value pages, up to 16 MB; Decimal: QString of plain decimal text with "." and at
//   most the column's scale of decimals ("-12.3"). std::monostate is null.
using Jet4Value = std::variant<std::monostate, bool, std::int64_t, double, QString, Jet4Currency,
                               Jet4DateTime, Jet4Bytes>;
using Jet4Row = std::vector<Jet4Value>;

// Fills `row` with the next row and returns true, or returns false when there are no more.
using Jet4RowGenerator = std::function<bool(Jet4Row& row)>;

struct Jet4Table
{
    QString name;
    std::vector<Jet4Column> columns;
    std::vector<Jet4Row> rows;
    // Rows produced one at a time after `rows`, so a large table needs no big vector.
    Jet4RowGenerator generate;
    // Rows of `rows`, by index, stored as Access stores a row that an edit made too long for
    // its page: a pointer to the row in its place, the row itself on a page after the others.
    std::vector<std::size_t> moved_rows = {};
    // The table's property blob (the LvProp value of its catalog row); empty for none.
    QByteArray properties = {};
};

// A property blob as Access writes it ("MR2"): the names, then one block for the table
// itself with the given text properties.
QByteArray jet4_properties(const std::vector<std::pair<QString, QString>>& text_properties);

// Writes the whole file at `path` (replacing it). Raises quorvel::Error on a value that the
// column cannot hold, on an unwritable path, and on anything else the format cannot take.
void write_jet4_mdb(const QString& path, const std::vector<Jet4Table>& tables);

// The same file as an .accdb of Access 2007 (header version 2): an .accdb keeps Jet 4's
// pages, and only its header's signature and version differ. The kinds of column that
// .accdb added are not written.
void write_jet4_as_accdb(const QString& path, const std::vector<Jet4Table>& tables);

// Date/time values: a date (midnight when no time is given), a date with a time, a time alone
// (day 0, which is 1899-12-30). Before 1899-12-30 the day counts back and the time forward.
Jet4DateTime jet4_date_time(const QDate& date, const QTime& time = QTime(0, 0));
Jet4DateTime jet4_time(const QTime& time);

// A currency value from plain decimal text with "." and at most four decimals ("-12.3401").
Jet4Currency jet4_currency(std::string_view decimal_text);

} // namespace quorvel
