// What the source connection tests share: a fixture .mdb file made by the project's Jet 4
// writer (types, calls, names, empty tables), its bytes to damage, and the ways to read it.

#pragma once

#include "database/error.h"
#include "database/source/source_connection.h"
#include "jet4_writer/jet4_writer.h"
#include "jet4_writer/synthetic_calls.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>
#include <map>

using namespace quorvel;

namespace {

using Cells = std::vector<Jet4Value>;

const QString null_mark = QStringLiteral("<null>");

// A value read as text by the reading rules, or null_mark.
inline QString text_of(const Value& value)
{
    return is_null(value) ? null_mark : as_text(value);
}

inline Jet4DateTime date(int year, int month, int day, QTime time = QTime(0, 0))
{
    return jet4_date_time(QDate(year, month, day), time);
}

// One column of each Access type, and an order column, with one case per row.
const std::vector<Jet4Column> type_columns{
    {QStringLiteral("Ordem"), Jet4Type::Long},
    {QStringLiteral("Texto"), Jet4Type::Text},
    {QStringLiteral("Memorando"), Jet4Type::Memo},
    {QStringLiteral("Byte"), Jet4Type::Byte},
    {QStringLiteral("Inteiro"), Jet4Type::Integer},
    {QStringLiteral("Longo"), Jet4Type::Long},
    {QStringLiteral("Simples"), Jet4Type::Single},
    {QStringLiteral("Duplo"), Jet4Type::Double},
    {QStringLiteral("Moeda"), Jet4Type::Currency},
    {QStringLiteral("DataHora"), Jet4Type::DateTime},
    {QStringLiteral("SimNao"), Jet4Type::YesNo},
    {QStringLiteral("Decimal"), Jet4Type::Decimal, 255, 10, 2}, // Decimal(10,2)
};

struct TypeCase
{
    const char* name;
    QString column;
    Jet4Value stored;
    QString text; // null_mark for a null
};

const QString long_memo = QString(QStringLiteral("Ligação à central; ")).repeated(90);
// Longer than a page: stored as a chain of long-value pages.
const QString chained_memo = QString(QStringLiteral("Ramal 2201 não atende; ")).repeated(300);
// Longer than libmdb's default buffer for a text (16 KB of UTF-8).
const QString memo_24000 =
    QString(QStringLiteral("Ligação nº 0123456789; ")).repeated(1044).left(24000);
const QString memo_100000 = QString(QStringLiteral("Tarifa € ção ")).repeated(7693).left(100000);

inline std::vector<TypeCase> type_cases()
{
    return {
        {"text", QStringLiteral("Texto"), QStringLiteral("Ligação ÇÃO ü"),
         QStringLiteral("Ligação ÇÃO ü")},
        {"text empty", QStringLiteral("Texto"), QString(QLatin1String("")), QString()},
        {"text null", QStringLiteral("Texto"), std::monostate{}, null_mark},
        {"text blanks kept", QStringLiteral("Texto"), QStringLiteral(" 41 "),
         QStringLiteral(" 41 ")},
        // Two UTF-16 units each: libmdb's own UCS-2 reading made each of them "??".
        {"text beyond the basic plane", QStringLiteral("Texto"),
         QString::fromUtf8("\xF0\x9F\x98\x80 4133 \xF0\x9D\x84\x9E"),
         QString::fromUtf8("\xF0\x9F\x98\x80 4133 \xF0\x9D\x84\x9E")},
        {"memo long", QStringLiteral("Memorando"), long_memo, long_memo},
        {"memo over several pages", QStringLiteral("Memorando"), chained_memo, chained_memo},
        {"memo of 24,000 characters", QStringLiteral("Memorando"), memo_24000, memo_24000},
        {"memo of 100,000 characters", QStringLiteral("Memorando"), memo_100000, memo_100000},
        {"memo empty", QStringLiteral("Memorando"), QString(QLatin1String("")), QString()},
        {"memo null", QStringLiteral("Memorando"), std::monostate{}, null_mark},
        {"byte", QStringLiteral("Byte"), std::int64_t(255), QStringLiteral("255")},
        {"byte null", QStringLiteral("Byte"), std::monostate{}, null_mark},
        {"integer negative", QStringLiteral("Inteiro"), std::int64_t(-32768),
         QStringLiteral("-32768")},
        {"integer null", QStringLiteral("Inteiro"), std::monostate{}, null_mark},
        {"long", QStringLiteral("Longo"), std::int64_t(2147483647), QStringLiteral("2147483647")},
        {"long zero", QStringLiteral("Longo"), std::int64_t(0), QStringLiteral("0")},
        {"long null", QStringLiteral("Longo"), std::monostate{}, null_mark},
        {"single fraction", QStringLiteral("Simples"), 0.1, QStringLiteral("0.1")},
        {"single beyond 2^24", QStringLiteral("Simples"), 16777217.0, QStringLiteral("16777216")},
        {"single negative", QStringLiteral("Simples"), -1.5, QStringLiteral("-1.5")},
        {"single null", QStringLiteral("Simples"), std::monostate{}, null_mark},
        {"double 17 digits", QStringLiteral("Duplo"), 0.1 + 0.2,
         QStringLiteral("0.30000000000000004")},
        {"double small", QStringLiteral("Duplo"), 1e-7, QStringLiteral("0.0000001")},
        {"double whole", QStringLiteral("Duplo"), 1e20, QStringLiteral("100000000000000000000")},
        {"double null", QStringLiteral("Duplo"), std::monostate{}, null_mark},
        {"currency", QStringLiteral("Moeda"), jet4_currency("12.34"), QStringLiteral("12.34")},
        {"currency ten-thousandth", QStringLiteral("Moeda"), jet4_currency("-0.0001"),
         QStringLiteral("-0.0001")},
        {"currency whole", QStringLiteral("Moeda"), jet4_currency("100"), QStringLiteral("100")},
        {"currency largest", QStringLiteral("Moeda"), Jet4Currency{9223372036854775807},
         QStringLiteral("922337203685477.5807")},
        {"currency null", QStringLiteral("Moeda"), std::monostate{}, null_mark},
        {"date only", QStringLiteral("DataHora"), date(2006, 2, 5), QStringLiteral("05/02/2006")},
        {"date with time", QStringLiteral("DataHora"), date(2006, 2, 5, QTime(14, 5, 9)),
         QStringLiteral("05/02/2006 14:05:09")},
        {"time only", QStringLiteral("DataHora"), jet4_time(QTime(14, 5, 9)),
         QStringLiteral("14:05:09")},
        {"time only midnight", QStringLiteral("DataHora"), Jet4DateTime{0},
         QStringLiteral("00:00:00")},
        {"before 1899-12-30", QStringLiteral("DataHora"), Jet4DateTime{-1.25},
         QStringLiteral("29/12/1899 06:00:00")},
        {"year 100", QStringLiteral("DataHora"), date(100, 1, 1), QStringLiteral("01/01/0100")},
        {"year 9999", QStringLiteral("DataHora"), date(9999, 12, 31, QTime(23, 59, 59)),
         QStringLiteral("31/12/9999 23:59:59")},
        {"time that rounds up to the next midnight", QStringLiteral("DataHora"),
         Jet4DateTime{date(2006, 2, 5).days + (86400 - 0.0001) / 86400},
         QStringLiteral("06/02/2006")},
        {"date null", QStringLiteral("DataHora"), std::monostate{}, null_mark},
        {"yes", QStringLiteral("SimNao"), true, QStringLiteral("-1")},
        {"no", QStringLiteral("SimNao"), false, QStringLiteral("0")},
        {"decimal with a scale", QStringLiteral("Decimal"), QStringLiteral("12.34"),
         QStringLiteral("12.34")},
        {"decimal below one", QStringLiteral("Decimal"), QStringLiteral("-0.05"),
         QStringLiteral("-0.05")},
        {"decimal largest", QStringLiteral("Decimal"), QStringLiteral("99999999.99"),
         QStringLiteral("99999999.99")},
        {"decimal whole", QStringLiteral("Decimal"), QStringLiteral("7"), QStringLiteral("7")},
        {"decimal null", QStringLiteral("Decimal"), std::monostate{}, null_mark},
    };
}

inline std::vector<Jet4Row> type_rows()
{
    std::vector<Jet4Row> rows;
    const auto cases = type_cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Jet4Row row(type_columns.size());
        row[0] = std::int64_t(i);
        for (std::size_t c = 1; c < type_columns.size(); ++c) {
            if (type_columns[c].type == Jet4Type::YesNo)
                row[c] = false;
            if (type_columns[c].name == cases[i].column)
                row[c] = cases[i].stored;
        }
        rows.push_back(row);
    }
    return rows;
}

// Rows for the record query: the called number, extension, date, time, duration and cost,
// and an identifier to find them by after sorting.
const std::vector<Jet4Column> call_columns{
    {QStringLiteral("Id"), Jet4Type::Long},
    {QStringLiteral("NumeroB"), Jet4Type::Text},
    {QStringLiteral("Ramal"), Jet4Type::Text},
    {QStringLiteral("Data"), Jet4Type::DateTime},
    {QStringLiteral("Hora"), Jet4Type::DateTime},
    {QStringLiteral("Duracao"), Jet4Type::Long},
    {QStringLiteral("Custo"), Jet4Type::Currency},
    {QStringLiteral("RamalNumero"), Jet4Type::Long},
    {QStringLiteral("RamalDuplo"), Jet4Type::Double},
    {QStringLiteral("NumeroLongo"), Jet4Type::Long},
};

inline std::vector<Jet4Row> call_rows()
{
    const std::monostate null;
    const auto text = [](const char* value) { return QString::fromUtf8(value); };
    return {
        {std::int64_t(1), text("4133"), text("b"), date(2006, 2, 5), jet4_time(QTime(10, 0)),
         std::int64_t(60), jet4_currency("1.5"), std::int64_t(10), 2.5, std::int64_t(4133)},
        {std::int64_t(2), null, text("A"), null, null, null, null, std::int64_t(-5), -0.5, null},
        {std::int64_t(3), text(""), null, Jet4DateTime{-1.25}, Jet4DateTime{0}, std::int64_t(0),
         jet4_currency("0"), null, null, std::int64_t(0)},
        {std::int64_t(4), text("0800"), text("a"), date(2006, 2, 6, QTime(8, 30)),
         jet4_time(QTime(23, 59, 59)), std::int64_t(5), jet4_currency("-2"), std::int64_t(3), 1e-9,
         std::int64_t(-1)},
        {std::int64_t(5), text("Ü"), text("B"), jet4_time(QTime(6, 0)), jet4_time(QTime(0, 0, 1)),
         std::int64_t(7), jet4_currency("0.0001"), std::int64_t(3), 100.0, std::int64_t(7)},
        {std::int64_t(6), text("9"), null, date(1899, 12, 30, QTime(0, 0, 2)), null, null,
         jet4_currency("3"), null, null, null},
    };
}

// A table whose rows 0, 4 and 9 an edit moved to another page; all of one extension, so the
// record query gives them in the order they are read.
const std::vector<Jet4Column> moved_columns{
    {QStringLiteral("Id"), Jet4Type::Long},
    {QStringLiteral("Ramal"), Jet4Type::Text},
    {QStringLiteral("Nota"), Jet4Type::Memo},
};

inline std::vector<Jet4Row> moved_rows()
{
    std::vector<Jet4Row> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back({std::int64_t(i), QStringLiteral("2001"),
                        QStringLiteral("nota %1 ").arg(i).repeated(i % 3 == 0 ? 300 : 2)});
    return rows;
}

inline SourceRecords records_of(const QString& table, const QString& ramal,
                                const QString& data_inicio_nula = QStringLiteral("05/02/2006"))
{
    return SourceRecords{table,
                         QStringLiteral("NumeroB"),
                         ramal,
                         QStringLiteral("Data"),
                         QStringLiteral("Hora"),
                         QStringLiteral("Duracao"),
                         QStringLiteral("Custo"),
                         data_inicio_nula};
}

inline std::vector<std::vector<Value>> all_rows(Recordset result)
{
    std::vector<std::vector<Value>> rows;
    for (; !result.eof(); result.move_next()) {
        std::vector<Value> row;
        for (int i = 0; i < 6; ++i)
            row.push_back(result.value(i));
        rows.push_back(row);
    }
    return rows;
}

// Where the catalog (MSysObjects, table definition on page 2) holds the row naming a
// table: the row's first byte in the file.
inline qsizetype catalog_row_of(const QByteArray& file, const QString& table)
{
    const auto u16 = [&](qsizetype at) {
        return int(quint8(file[at]) | quint8(file[at + 1]) << 8);
    };
    const QByteArray utf16(reinterpret_cast<const char*>(table.utf16()), table.size() * 2);
    const QByteArray compressed = QByteArray("\xff\xfe") + table.toLatin1();
    for (qsizetype page = 3 * 4096; page < file.size(); page += 4096) {
        if (file[page] != 1 || u16(page + 4) != 2 || u16(page + 6) != 0)
            continue;
        for (int row = 0; row < u16(page + 12); ++row) {
            const qsizetype start = page + (u16(page + 14 + 2 * row) & 0x1fff);
            const qsizetype end = page + (row == 0 ? 4096 : u16(page + 12 + 2 * row) & 0x1fff);
            const QByteArray bytes = file.mid(start, end - start);
            if (bytes.contains(utf16) || bytes.contains(compressed))
                return start;
        }
    }
    return -1;
}

inline int u16_at(const QByteArray& bytes, qsizetype at)
{
    return int(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

inline quint32 u32_at(const QByteArray& bytes, qsizetype at)
{
    return quint32(u16_at(bytes, at)) | quint32(u16_at(bytes, at + 2)) << 16;
}

inline void put32_at(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// The page of a table's definition, from its catalog row.
inline quint32 definition_page_of(const QByteArray& file, const QString& table)
{
    const qsizetype row = catalog_row_of(file, table);
    if (row < 0)
        qFatal("no catalog row for %s", qPrintable(table));
    return u32_at(file, row + 2);
}

// A row of the table's data pages, given by its page, its number and where its bytes start.
struct RowPlace
{
    quint32 page = 0;
    int row = 0;
    qsizetype start = 0; // in the file
    qsizetype end = 0;
};

// The rows of a table's data pages whose offsets carry exactly these flags (0 for plain
// rows). The page of its usage maps, owned by the table too, is left out.
inline std::vector<RowPlace> rows_of(const QByteArray& file, quint32 definition_page, int flags)
{
    std::vector<RowPlace> rows;
    const quint32 map_page = u32_at(file, qsizetype(definition_page) * 4096 + 55) >> 8;
    for (qsizetype page = 3 * 4096; page < file.size(); page += 4096) {
        if (file[page] != 1 || u32_at(file, page + 4) != definition_page || page / 4096 == map_page)
            continue;
        for (int row = 0; row < u16_at(file, page + 12); ++row) {
            const int offset = u16_at(file, page + 14 + 2 * row);
            const int end = row == 0 ? 4096 : u16_at(file, page + 12 + 2 * row) & 0x1fff;
            if ((offset & 0xc000) == flags)
                rows.push_back({quint32(page / 4096), row, page + (offset & 0x1fff), page + end});
        }
    }
    return rows;
}

} // namespace

class SourceFixture
{
protected:
    QTemporaryDir folder_;
    QString fixture_;  // types, calls, names, empty tables
    QString big_file_; // 200,000 synthetic call records
    static constexpr int big_rows = 200000;

    QString path(const char* name) const { return folder_.filePath(QString::fromLatin1(name)); }

    QByteArray fixture_bytes() const
    {
        QFile whole(fixture_);
        if (!whole.open(QIODevice::ReadOnly))
            qFatal("cannot read the fixture %s", qPrintable(fixture_));
        return whole.readAll();
    }

    // Writes the bytes as a file of the test folder and gives its path.
    QString written(const char* name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
        return file.fileName();
    }

    // The query fails as damage, and the connection still counts an intact table.
    void verify_damaged_then_readable(SourceConnection& connection, const SourceQuery& query,
                                      const QString& intact_table, std::size_t intact_rows)
    {
        try {
            all_rows(connection.execute(query));
            QFAIL("no error");
        } catch (const Error& error) {
            QVERIFY2(error.description().contains(QStringLiteral("danificado")),
                     qPrintable(error.description()));
        }
        QCOMPARE(as_double(connection.execute(SourceCount{intact_table}).value(0)),
                 double(intact_rows));
    }

    // Where the property blob of the table Chamadas begins in the fixture.
    static qsizetype properties_of_calls(const QByteArray& bytes)
    {
        const qsizetype at = bytes.indexOf(QByteArray("MR2\0", 4));
        if (at < 0)
            qFatal("no property blob in the fixture");
        return at;
    }

    // The one value of a count or extreme query.
    Value single(const QString& file, const SourceQuery& query)
    {
        SourceConnection connection;
        connection.open(file);
        Recordset result = connection.execute(query);
        if (result.eof())
            throw Error(QStringLiteral("no row"));
        Value value = result.value(0);
        result.move_next();
        if (!result.eof())
            throw Error(QStringLiteral("more than one row"));
        return value;
    }

    // Every kind of query on every table of the fixture: a damaged file must end in Error,
    // never in a crash.
    void read_everything(const QString& file)
    {
        SourceConnection connection;
        connection.open(file);
        for (const auto& [table, query] : fixture_queries())
            table_digest(connection, table, query);
    }

    // The queries of each table of the fixture: an extreme of the record query's date column
    // and the record query itself.
    static std::vector<std::pair<QString, SourceRecords>> fixture_queries()
    {
        const auto all = [](const char* table, const char* numero_b, const char* ramal,
                            const char* data, const char* custo) {
            const QString t = QString::fromUtf8(table);
            return std::pair{t, SourceRecords{t, QString::fromUtf8(numero_b),
                                              QString::fromUtf8(ramal), QString::fromUtf8(data),
                                              QString::fromUtf8(data), QString::fromUtf8(ramal),
                                              QString::fromUtf8(custo), QStringLiteral("-")}};
        };
        return {all("Tipos", "Texto", "Ordem", "DataHora", "Memorando"),
                all("Chamadas", "NumeroB", "Ramal", "Data", "Custo"),
                all("Movidas", "Nota", "Ramal", "Id", "Nota"),
                all("Ligações do mês]1", "Número B", "Número B", "Número B", "Custo]1"),
                all("Vazia", "NumeroB", "Ramal", "Data", "Custo")};
    }

    // The count, the greatest date and every record of a table as one text.
    static QString table_digest(SourceConnection& connection, const QString& table,
                                const SourceRecords& query)
    {
        QStringList parts;
        parts << text_of(connection.execute(SourceCount{table}).value(0));
        parts << text_of(
            connection.execute(SourceExtreme{table, query.data_inicio, true}).value(0));
        for (const auto& row : all_rows(connection.execute(query)))
            for (const Value& value : row)
                parts << text_of(value);
        return parts.join(QLatin1Char('|'));
    }

    // The digest of each table, or "<erro>" where a query failed; "<erro ao abrir>" for all
    // when the file does not open.
    std::map<QString, QString> digests(const QString& file)
    {
        std::map<QString, QString> result;
        SourceConnection connection;
        try {
            connection.open(file);
        } catch (const Error&) {
            for (const auto& [table, query] : fixture_queries())
                result[table] = QStringLiteral("<erro ao abrir>");
            return result;
        }
        for (const auto& [table, query] : fixture_queries()) {
            try {
                result[table] = table_digest(connection, table, query);
            } catch (const Error&) {
                result[table] = QStringLiteral("<erro>");
            }
        }
        return result;
    }

    void write_fixture()
    {
        if (!folder_.isValid())
            qFatal("no temporary folder");
        fixture_ = path("fonte.mdb");
        const std::vector<Jet4Column> named_columns{
            {QStringLiteral("Número B"), Jet4Type::Text},
            {QStringLiteral("Custo]1"), Jet4Type::Currency},
        };
        Jet4Table calls{QStringLiteral("Chamadas"), call_columns, call_rows(), {}};
        calls.properties =
            jet4_properties({{QStringLiteral("Description"), QStringLiteral("Ligações")}});
        Jet4Table moved{QStringLiteral("Movidas"), moved_columns, moved_rows(), {}};
        moved.moved_rows = {0, 4, 9};
        write_jet4_mdb(fixture_,
                       {
                           Jet4Table{QStringLiteral("Tipos"), type_columns, type_rows(), {}},
                           calls,
                           moved,
                           Jet4Table{QStringLiteral("Ligações do mês]1"),
                                     named_columns,
                                     {{QStringLiteral("4133"), jet4_currency("2.5")},
                                      {QStringLiteral("1234"), jet4_currency("0.75")}},
                                     {}},
                           Jet4Table{QStringLiteral("Vazia"), call_columns, {}, {}},
                       });
    }

    // 200,000 synthetic call records, for the tests that read a large table.
    void write_big_file()
    {
        big_file_ = path("grande.mdb");
        write_jet4_mdb(big_file_, {synthetic_call_table(big_rows, SyntheticCallsOptions{})});
    }
};
