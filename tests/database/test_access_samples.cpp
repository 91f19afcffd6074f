// The source side of the database layer on files written by Microsoft Access itself (the
// folder access-samples beside the project), value for value against mdbtools' mdb-export.

#include "database/error.h"
#include "database/source/source_connection.h"
#include "support/tool_environment.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

using namespace quorvel;

namespace {

// Stands for a null on both sides of the comparison: export_of tells mdb-export to write it for
// nulls, and text_of and the canonical functions return it for ours. An empty text therefore stays
// distinct from a null.
const QString null_mark = QStringLiteral("<null>");
// The substitute the record queries are given for a null date. verify_records expects exactly this
// text in result column 2 where the value is null.
const QString data_inicio_nula = QStringLiteral("<sem data>");

// The environment variable wins when it is set and not empty. Otherwise the path is built from the
// source folder fixed at compile time, and cleanPath resolves its "..".
QString samples_folder()
{
    const QString configured = qEnvironmentVariable("QUORVEL_ACCESS_SAMPLES");
    if (!configured.isEmpty())
        return configured;
    return QDir::cleanPath(QStringLiteral(QUORVEL_SOURCE_DIR "/../shared/access-samples"));
}

// The samples encrypted with a password, which neither libmdb nor the reader opens.
QStringList protected_samples()
{
    // Whole file names, unlike the endings that sample() takes, because every_table_data looks
    // each folder entry up in this list.
    return {
        QStringLiteral("andipaetzold+mdb-reader__test__encryption__data__office-agile-4.4.accdb")};
}

// Runs a tool to its end and returns the raw bytes of its standard output, which the callers
// decode as UTF-8. A failure is recorded in the running test but does not leave the caller, which
// goes on with empty output and must cope with it.
QByteArray run_tool(const QString& program, const QStringList& arguments,
                    const QString& jet3_charset = {})
{
    QProcess process;
    QProcessEnvironment environment = tool_environment();
    // Left unset when no code page is asked for, so the tool then works with what tool_environment
    // gives.
    if (!jet3_charset.isEmpty())
        environment.insert(QStringLiteral("MDB_JET3_CHARSET"), jet3_charset);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A false result covers a program that could not start as well as one still running after two
    // minutes; the latter is killed when the QProcess is destroyed. The exit status is tested
    // before the exit code because the code means nothing after a crash.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // The case that asked fails (with no output), not the whole test program.
        QTest::qFail(qPrintable(QStringLiteral("%1 %2 failed: %3")
                                    .arg(program, arguments.join(u' '),
                                         QString::fromLocal8Bit(process.readAllStandardError()))),
                     __FILE__, __LINE__);
        return {};
    }
    return process.readAllStandardOutput();
}

// A column as mdb-schema describes it.
struct ColumnInfo
{
    QString name;
    QString type; // "Text", "Long Integer", "DateTime", ...
};

// Picks the column lines out of the CREATE TABLE text of mdb-schema. The order of the columns
// matters: verify_table uses an index into this list as the position of the value in the rows of
// export_of.
std::vector<ColumnInfo> schema_of(const QString& file, const QString& table)
{
    const QString schema = QString::fromUtf8(
        run_tool(QStringLiteral("mdb-schema"), {file, QStringLiteral("-T"), table}));
    // The greedy name runs to the last bracket that is followed by a tab, so a name holding "]"
    // stays whole. The type stops before a parenthesis or comma and must end in a letter or digit:
    // "Text (100)," gives "Text" without the blank.
    static const QRegularExpression line(
        QStringLiteral(R"(^\t\[(.*)\]\t+([A-Za-z/ _0-9]*[A-Za-z0-9]))"),
        QRegularExpression::MultilineOption);
    std::vector<ColumnInfo> columns;
    for (auto match = line.globalMatch(schema); match.hasNext();) {
        const auto found = match.next();
        QString type = found.captured(2);
        // The pattern accepts blanks and capitals, so "Long Integer NOT NULL" is captured whole.
        // The suffix has to go because types are compared by their exact name everywhere below.
        type.remove(QStringLiteral(" NOT NULL"));
        columns.push_back({found.captured(1), type});
    }
    return columns;
}

// Every row of the table as mdb-export writes it: texts unquoted, nulls as null_mark, dates
// with four-digit years, day first.
std::vector<QStringList> export_of(const QString& file, const QString& table, int columns,
                                   const QString& jet3_charset = {})
{
    // Texts of the samples hold every character, so the separators are sequences.
    const QString unit = QStringLiteral("<~column~>");
    const QString record = QStringLiteral("<~row~>");
    // The date and the date-time option get the same format, so every exported date carries a time
    // part. expected_text and compare_exported depend on that fixed form.
    const QString text = QString::fromUtf8(run_tool(
        QStringLiteral("mdb-export"),
        {QStringLiteral("-H"), QStringLiteral("-Q"), QStringLiteral("-d"), unit,
         QStringLiteral("-R"), record, QStringLiteral("-0"), null_mark, QStringLiteral("-b"),
         QStringLiteral("raw"), QStringLiteral("-D"), QStringLiteral("%d/%m/%Y %H:%M:%S"),
         QStringLiteral("-T"), QStringLiteral("%d/%m/%Y %H:%M:%S"), file, table},
        jet3_charset));
    std::vector<QStringList> rows;
    // Each record ends in the separator, so "a<~row~>b<~row~>" splits into "a", "b" and an empty
    // piece. Only that last piece is dropped: a one-column row holding an empty text survives, and
    // empty output leaves no rows.
    QStringList records = text.split(record);
    if (!records.isEmpty() && records.last().isEmpty())
        records.removeLast();
    for (const QString& line : records) {
        rows.push_back(line.split(unit));
        // The callers index the values by column position without a check of their own, so a row
        // of another width ends the whole program here instead of being read out of bounds.
        if (rows.back().size() != columns)
            qFatal("mdb-export gave %d values in a row of %s, not %d", int(rows.back().size()),
                   qPrintable(table), columns);
    }
    return rows;
}

// What mdb-export writes for a date before 1899-12-30 or after 4637-11-26, which libmdb's
// text does not convert.
const QString unconverted_date = QStringLiteral("00/01/1900 00:00:00");

// True for the values that mdb-export writes as unconverted_date. A value that is not a DateTime,
// or has a time but no date, gives false. Both limits are themselves still converted, hence the
// strict comparisons.
bool outside_libmdb_dates(const Value& value)
{
    const auto* date = std::get_if<DateTime>(&value);
    return date && date->date &&
           (*date->date < QDate(1899, 12, 30) || *date->date > QDate(4637, 11, 26));
}

// mdb-schema's name of the attachment and multi-value columns of an .accdb.
const QString complex_type = QStringLiteral("Unknown_0012");

// Tells which columns the reader gives values for. verify_table expects an Error from a query on
// any other column.
bool readable(const ColumnInfo& column)
{
    return column.type != QLatin1String("OLE") && column.type != QLatin1String("Binary") &&
           column.type != complex_type;
}

// The columns whose values mdb-export does not give: the large numbers and extended dates of
// an .accdb, which it leaves empty, and calculated columns, whose stored form it reads as a
// plain value. The tests of their own read them.
bool exported(const ColumnInfo& column, const QStringList& calculated)
{
    // The list of calculated columns is empty for an .mdb file, so there the type alone decides.
    return column.type != QLatin1String("Unknown_0013") &&
           column.type != QLatin1String("Unknown_0014") && !calculated.contains(column.name);
}

// The columns of a table that have an expression, as mdb-prop lists their properties.
QStringList calculated_columns(const QString& file, const QString& table)
{
    const QString properties =
        QString::fromUtf8(run_tool(QStringLiteral("mdb-prop"), {file, table}));
    QStringList columns;
    // Holds the name of the block being read: mdb-prop prints the name line before the properties
    // that belong to it, so an Expression line counts for the latest name seen.
    QString column;
    for (const QString& line : properties.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("name: ")))
            column = line.mid(6);
        else if (line.startsWith(QLatin1String("\tExpression: ")))
            columns << column;
    }
    return columns;
}

// What our reading rules give for a value that mdb-export writes as `exported`.
QString expected_text(const ColumnInfo& column, const QString& exported)
{
    // Nulls leave first, since the conversions below would turn the mark into a number or cut it
    // up as a date.
    if (exported == null_mark)
        return null_mark;
    const QString& type = column.type;
    // mdb-export writes 1 for yes, while the reader gives Access's own -1.
    if (type == QLatin1String("Boolean"))
        return exported == QLatin1String("1") ? QStringLiteral("-1") : QStringLiteral("0");
    // The comparison is on the digits decimal_from_text gives, not on the way mdb-export happens
    // to print the number.
    if (type == QLatin1String("Currency") || type == QLatin1String("Numeric"))
        return decimal_from_text(exported).digits;
    if (type == QLatin1String("DateTime")) {
        // Passed on whole because canonical_ours gives the same text for such dates. Without this,
        // the midnight rule below would shorten it to "00/01/1900" and no such date would match.
        if (exported == unconverted_date)
            return exported;
        const QString date = exported.section(QLatin1Char(' '), 0, 0);
        const QString time = exported.section(QLatin1Char(' '), 1, 1);
        // Day zero of Access marks a time without a date, so "30/12/1899 14:05:09" becomes
        // "14:05:09". This is tested before midnight: "30/12/1899 00:00:00" must give "00:00:00",
        // whereas "05/02/2006 00:00:00" gives "05/02/2006".
        if (date == QLatin1String("30/12/1899"))
            return time;
        return time == QLatin1String("00:00:00") ? date : exported;
    }
    return exported;
}

// Our value and mdb-export's in one form: numbers that mdb-export prints rounded (Double to
// 16 digits, Single to its float precision) are brought to that precision.
QString canonical_exported(const ColumnInfo& column, const QString& exported)
{
    if (exported == null_mark)
        return null_mark;
    // Nine significant digits tell any two floats apart. "0.1" becomes the nearest float and
    // prints as 0.100000001, which is also what canonical_ours makes of the stored value.
    if (column.type == QLatin1String("Single"))
        return QString::number(double(exported.toFloat()), 'g', 9);
    return expected_text(column, exported);
}

// The counterpart of canonical_exported: whatever is rounded or replaced there must be treated
// alike here, or equal values would be reported as different.
QString canonical_ours(const ColumnInfo& column, const Value& ours)
{
    if (is_null(ours))
        return null_mark;
    // Comes before the type rules because mdb-export has lost the real date; only the fact that it
    // lies outside the range can be compared.
    if (outside_libmdb_dates(ours))
        return unconverted_date;
    // Sixteen digits are what mdb-export prints: 0.30000000000000004 becomes "0.3" on both sides.
    // The test of the alternative keeps std::get from throwing when the value is of another kind.
    if (column.type == QLatin1String("Double") && std::holds_alternative<double>(ours))
        return QString::asprintf("%.16g", std::get<double>(ours));
    if (column.type == QLatin1String("Single"))
        return QString::number(double(float(as_double(ours))), 'g', 9);
    return as_text(ours);
}

// Keeps nulls away from as_text and distinct from an empty text, both in comparisons and in
// failure messages.
QString text_of(const Value& value)
{
    return is_null(value) ? null_mark : as_text(value);
}

// The order of the reader: numbers and dates by value, texts regardless of letter case.
int compare_exported(const ColumnInfo& column, const QString& a, const QString& b)
{
    const QString& type = column.type;
    // Replication IDs are compared as the text mdb-export writes, like the two text types.
    if (type == QLatin1String("Text") || type == QLatin1String("Memo/Hyperlink") ||
        type == QLatin1String("Replication ID"))
        return a.compare(b, Qt::CaseInsensitive);
    if (type == QLatin1String("DateTime")) {
        const auto stamp = [](const QString& text) {
            return QDateTime::fromString(text, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        };
        // The second comparison yields a bool, so the result is -1, 1 or 0 for less, greater or
        // equal. The last line of the function works the same way.
        return stamp(a) < stamp(b) ? -1 : stamp(b) < stamp(a);
    }
    const auto number = [&](const QString& text) {
        // Yes counts as -1 and so sorts below no: the least value of a column holding both is yes.
        if (type == QLatin1String("Boolean"))
            return text == QLatin1String("1") ? -1.0 : 0.0;
        return text.toDouble();
    };
    return number(a) < number(b) ? -1 : number(b) < number(a);
}

// The least or greatest value of a column as mdb-export gives it, nulls ignored; the first of
// equal values.
std::optional<QString> exported_extreme(const ColumnInfo& column,
                                        const std::vector<QStringList>& rows, int position,
                                        bool maximum)
{
    // Stays empty when the column has only nulls or the table has no rows; verify_table then
    // expects a null from the reader.
    std::optional<QString> best;
    for (const QStringList& row : rows) {
        const QString& value = row[position];
        if (value == null_mark)
            continue;
        // While nothing has been found the comparison is not made, and the first value that is not
        // null is taken as it is.
        const int comparison = best ? compare_exported(column, value, *best) : 0;
        // The strict comparisons keep the first of equal values. This shows in texts: with "Abc"
        // before "ABC", which compare as equal, both the least and the greatest value are "Abc".
        if (!best || (maximum ? comparison > 0 : comparison < 0))
            best = value;
    }
    return best;
}

// The first value of the first row, for count and extreme queries. A result without rows throws an
// Error, which every_table reports as a failure; further rows are not looked for.
Value single_value(SourceConnection& connection, const SourceQuery& query)
{
    Recordset result = connection.execute(query);
    if (result.eof())
        throw Error(QStringLiteral("no row"));
    return result.value(0);
}

} // namespace

// Qt Test runs each private slot, once per row where a slot of the same name ending in _data
// supplies rows. The checks inside the private helpers and lambdas return only from the helper
// itself, so callers that go on looping must ask currentTestFailed and stop.
class TestAccessSamples : public QObject
{
    Q_OBJECT

private slots:
    // A skip here skips every test of the class, so a checkout without the sample files does not
    // fail.
    void initTestCase()
    {
        if (!QDir(samples_folder()).exists())
            QSKIP(qPrintable(QStringLiteral("The folder of Access sample files, %1, is not beside "
                                            "the project (set QUORVEL_ACCESS_SAMPLES to point "
                                            "to it elsewhere).")
                                 .arg(samples_folder())));
    }

    void every_table_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        const QDir folder(samples_folder());
        QStringList files = folder.entryList({QStringLiteral("*.mdb")}, QDir::Files);
        // An empty folder would otherwise leave every_table without rows, and nothing would be
        // compared.
        QVERIFY(!files.isEmpty());
        const QDir accdb_folder(folder.filePath(QStringLiteral("accdb")));
        // The names keep their "accdb/" prefix, so the one filePath call below serves both folders
        // and the row titles show where a file lies.
        for (const QString& name : accdb_folder.entryList({QStringLiteral("*.accdb")}, QDir::Files))
            if (!protected_samples().contains(name))
                files << QStringLiteral("accdb/") + name;
        for (const QString& name : files) {
            const QString file = folder.filePath(name);
            // One name per line keeps table names with blanks whole; skipping empty parts drops
            // the piece after the last line break.
            const QStringList tables = QString::fromUtf8(run_tool(QStringLiteral("mdb-tables"),
                                                                  {QStringLiteral("-1"), file}))
                                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Such a file still gets a row, with an empty table name, for which verify_table only
            // checks that the file opens.
            if (tables.isEmpty())
                QTest::newRow(qPrintable(name + QStringLiteral(" (no tables)")))
                    << file << QString();
            for (const QString& table : tables)
                QTest::newRow(qPrintable(name + QLatin1Char(' ') + table)) << file << table;
        }
    }

    // The count, the least and greatest value of every column, and the record query with
    // every column in the cost position, against mdb-export.
    void every_table()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        // An Error of the reader is turned into a failure of this row with its description, so the
        // remaining tables are still tested.
        try {
            verify_table(file, table);
        } catch (const Error& error) {
            QFAIL(qPrintable(error.description()));
        }
    }

    // An Access 97 file keeps its texts in the code page its header names: the texts of
    // every character read as mdb-export reads them when told that code page.
    void jet3_texts_in_the_file_code_page()
    {
        QFile sample(
            QDir(samples_folder()).filePath(QStringLiteral("V1997-testIndexCodesV1997.mdb")));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        // One byte is enough because both code pages have 0x04 as their high byte. 0xe4 ^ 0xe3 is
        // 0x07, and flipping those three bits turns 0xe4 into 0xe3 whatever mask lies over them.
        QByteArray bytes = sample.readAll();
        // The code page at 0x3c is masked: changing 1252 (0x04e4) to 1251 (0x04e3) flips the
        // same bits of the masked byte.
        bytes[0x3c] = char(bytes[0x3c] ^ (0xe4 ^ 0xe3));
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("cirilico.mdb"));
        QFile copy(file);
        QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size());
        // Closing writes out the buffered bytes, which mdb-export and the reader need before they
        // open the file by its path.
        copy.close();
        const QString table = QStringLiteral("Table1");
        const auto rows = export_of(file, table, 2, QStringLiteral("CP1251"));
        QStringList expected;
        for (const QStringList& row : rows)
            expected << row[0] + QLatin1Char('=') + row[1];
        // libmdb takes the code page of its environment over the file's when one is set.
        qputenv("MDB_JET3_CHARSET", "CP1252");
        // CP1252 is the wrong code page for this copy, so the comparison below holds only if the
        // connection goes by the file's header and not by the variable.
        SourceConnection connection;
        connection.open(file);
        // Removed once the file is open, so the tests that follow in this process do not inherit
        // it.
        qunsetenv("MDB_JET3_CHARSET");
        QStringList ours;
        const SourceRecords query{table,
                                  QStringLiteral("name"),
                                  QStringLiteral("name"),
                                  QStringLiteral("name"),
                                  QStringLiteral("name"),
                                  QStringLiteral("name"),
                                  QStringLiteral("data"),
                                  QString()};
        // Result column 1 is the sort column, here the name, and column 5 the cost position, here
        // the data.
        for (Recordset result = connection.execute(query); !result.eof(); result.move_next())
            ours << as_text(result.value(1)) + QLatin1Char('=') + text_of(result.value(5));
        // Both lists are sorted because the query gives its rows in its own order and mdb-export
        // in that of the table.
        expected.sort();
        ours.sort();
        QCOMPARE(ours, expected);
        // Guards against both sides reading the wrong code page alike: byte 0xc0 is a Latin letter
        // in 1252 and the Cyrillic A only in 1251.
        QVERIFY(ours.join(QString()).contains(QChar(0x0410))); // Cyrillic A, byte 0xc0
    }

    // Calculated columns read as the value Access stored, here against the expression of each
    // computed from the plain columns as mdb-export reads them.
    void calculated_columns_as_stored()
    {
        const QString file = sample(QStringLiteral("V2010__calcFieldTestV2010.accdb"));
        const QString table = QStringLiteral("Table1");
        SourceConnection connection;
        connection.open(file);
        const std::vector<ColumnInfo> columns = schema_of(file, table);
        // The first exported column is the ID, so row[0] serves as the key.
        std::map<QString, std::map<QString, QString>> plain; // by ID, then column
        const auto rows = export_of(file, table, int(columns.size()));
        QCOMPARE(rows.size(), std::size_t(4));
        for (const QStringList& row : rows)
            for (std::size_t c = 0; c < columns.size(); ++c)
                plain[row[0]][columns[c].name] = row[int(c)];
        const auto number = [](const QString& text) { return text.toDouble(); };
        for (auto& [id, row] : plain) {
            const double salary = number(row[QStringLiteral("Salary")]);
            const double popularity = number(row[QStringLiteral("Popularity")]);
            const QString last_first = row[QStringLiteral("LastName")] + QStringLiteral(", ") +
                                       row[QStringLiteral("FirstName")];
            const std::map<QString, Value> ours =
                values_by_key(connection, table, QStringLiteral("ID"),
                              {QStringLiteral("LastFirst"), QStringLiteral("LastFirstLen"),
                               QStringLiteral("MonthlySalary"), QStringLiteral("IsRich"),
                               QStringLiteral("AllNames"), QStringLiteral("WeeklySalary"),
                               QStringLiteral("SalaryTest"), QStringLiteral("BoolTest"),
                               QStringLiteral("DecimalTest"), QStringLiteral("FloatTest"),
                               QStringLiteral("BigNumTest")},
                              id);
            // The id is captured by a copy of its own because C++17 does not let a lambda capture
            // a structured binding directly.
            const auto close_to = [&, id = id](const char* column, double expected,
                                               double relative) {
                const double value = as_double(ours.at(QLatin1String(column)));
                // The tolerance is relative for large values and absolute below 1: an expected
                // 2000 with 1e-12 may differ by 2e-9, an expected 0.5 by 1e-12.
                QVERIFY2(std::abs(value - expected) <= relative * std::max(1.0, std::abs(expected)),
                         qPrintable(QStringLiteral("%1 of row %2: %3, expected %4")
                                        .arg(QLatin1String(column), id)
                                        .arg(value, 0, 'g', 17)
                                        .arg(expected, 0, 'g', 17)));
            };
            QCOMPARE(as_text(ours.at(QStringLiteral("LastFirst"))), last_first);
            QCOMPARE(as_text(ours.at(QStringLiteral("AllNames"))),
                     last_first + QLatin1Char('=') + last_first); // a memo, in a long value
            QCOMPARE(as_text(ours.at(QStringLiteral("LastFirstLen"))),
                     QString::number(last_first.size()));
            // Defined as a Double, stored as the currency that Salary / 12 gives.
            QCOMPARE(
                as_text(ours.at(QStringLiteral("MonthlySalary"))),
                decimal_from_text(QString::number(std::trunc(salary / 12 * 10000) / 10000, 'f', 4))
                    .digits);
            QCOMPARE(as_text(ours.at(QStringLiteral("SalaryTest"))),
                     decimal_from_text(row[QStringLiteral("Salary")]).digits);
            // Strictly greater: a salary of exactly 100000 is not rich.
            QCOMPARE(as_text(ours.at(QStringLiteral("IsRich"))),
                     salary > 100000 ? QStringLiteral("-1") : QStringLiteral("0"));
            QCOMPARE(as_text(ours.at(QStringLiteral("BoolTest"))), QStringLiteral("-1"));
            QCOMPARE(as_text(ours.at(QStringLiteral("DecimalTest"))),
                     decimal_from_text(row[QStringLiteral("Popularity")]).digits);
            close_to("WeeklySalary", salary / 52, 1e-12);
            close_to("FloatTest", salary * 0.13 / popularity, 1e-6);
            // Uses the monthly salary as stored, cut to four decimals, instead of Salary / 12. For
            // a salary of 100000 that is 8333.3333, about 4e-9 below the true quotient in relative
            // terms, which alone would exceed the 1e-9 allowed here.
            const double monthly = as_double(ours.at(QStringLiteral("MonthlySalary")));
            close_to("BigNumTest", salary * monthly / popularity * 34.12342134, 1e-9);
            // A failed check in close_to leaves only the lambda, so the loop has to stop itself.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A Large Number reads as a whole number; an extended date as the date and time (to the
    // second) that the sample's author typed beside it as text, before 1900 too. A calculated
    // date reads as the date it repeats.
    void large_numbers_and_extended_dates()
    {
        SourceConnection big;
        big.open(sample(QStringLiteral("V2016__bigint.accdb")));
        const Value number = single_value(
            big, SourceExtreme{QStringLiteral("Table"), QStringLiteral("Numeric"), true});
        // The kind is checked before the value: std::get would throw on another alternative, and a
        // Double of 42 must not pass as a whole number.
        QVERIFY(std::holds_alternative<qint64>(number));
        QCOMPARE(std::get<qint64>(number), qint64(42));

        SourceConnection dates;
        dates.open(sample(QStringLiteral("V2019__extDateTestV2019.accdb")));
        const QString table = QStringLiteral("Table1");
        // Groups 1 to 3 are month, day and year; 4 to 6 the time, 7 its optional fraction and 8
        // the letter of AM or PM. The whole time part may be missing.
        static const QRegularExpression typed(
            QStringLiteral(R"(^(\d+)/(\d+)/(\d+)(?: (\d+):(\d+):(\d+)(?:\.(\d+))? ([AP])M)?$)"));
        // Counts the rows really compared, since a row with a null is left early and would go
        // unnoticed.
        int checked = 0;
        for (const char* const id : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
            const auto ours =
                values_by_key(dates, table, QStringLiteral("ID"),
                              {QStringLiteral("DateExt"), QStringLiteral("DateExtStr"),
                               QStringLiteral("DateNormal"), QStringLiteral("DateNormalCalc")},
                              id);
            QCOMPARE(text_of(ours.at(QStringLiteral("DateNormalCalc"))),
                     text_of(ours.at(QStringLiteral("DateNormal"))));
            const Value& extended = ours.at(QStringLiteral("DateExt"));
            // The typed text says whether a date is expected: where it is null, the extended date
            // must be null too.
            if (is_null(ours.at(QStringLiteral("DateExtStr")))) {
                QVERIFY(is_null(extended));
                continue;
            }
            const auto match = typed.match(as_text(ours.at(QStringLiteral("DateExtStr"))));
            QVERIFY(match.hasMatch());
            const QDate date(match.captured(3).toInt(), match.captured(1).toInt(),
                             match.captured(2).toInt());
            // The remainder turns 12 into 0 before the afternoon is added: 12 AM gives 0, 12 PM
            // gives 12 and 3 PM gives 15. Without a time part the captures are empty, read as 0
            // and give midnight.
            int hour = match.captured(4).toInt() % 12;
            if (match.captured(8) == QLatin1String("P"))
                hour += 12;
            // The fraction is taken as ten-millionths of a second, so 5000000 is half a second and
            // rounds up. A missing fraction reads as 0 and adds nothing.
            const QTime time = QTime(hour, match.captured(5).toInt(), match.captured(6).toInt())
                                   .addSecs(match.captured(7).toInt() >= 5000000 ? 1 : 0);
            QVERIFY(std::holds_alternative<DateTime>(extended));
            QCOMPARE(std::get<DateTime>(extended).date, std::optional<QDate>(date));
            QCOMPARE(std::get<DateTime>(extended).time, time);
            ++checked;
        }
        // Of the nine rows exactly one is null.
        QCOMPARE(checked, 8);
    }

    // The record query refuses a mapped attachment or multi-value column, naming it and what
    // it holds.
    void complex_columns_refused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        // The words the error message must hold to say what kind of data the column stores.
        QTest::addColumn<QString>("kind");
        const QString complex = QStringLiteral("V2010__complexDataTestV2010.accdb");
        QTest::newRow("attachment") << complex << "Table1"
                                    << "attach-data"
                                    << "de anexos";
        QTest::newRow("multi-value") << complex << "Table1"
                                     << "multi-value-data"
                                     << "de vários valores";
        QTest::newRow("version history") << complex << "Table1"
                                         << "VersionHistory_F5F8918F-0A3F-4DA9-AE71-184EE5012880"
                                         << "de histórico de versões";
        QTest::newRow("attachment of a user's file")
            << QStringLiteral("IMTool__Database1.accdb") << "Contacts"
            << "Attachments"
            << "de anexos";
    }

    void complex_columns_refused()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, kind);
        SourceConnection connection;
        connection.open(sample(file));
        // The table's first column fills every other position of the query, so the refusal can
        // only be due to the column under test.
        verify_complex_refused(connection, table, {schema_of(sample(file), table)[0]}, column,
                               kind);
    }

    // A damaged .accdb is refused as damaged, whether the damage is in its pages or in the
    // wrapping of a calculated value: LastFirst of row 1 stated 2 GB long.
    void damaged_accdb_refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QFile sample_file(sample(QStringLiteral("V2010__calcFieldTestV2010.accdb")));
        QVERIFY(sample_file.open(QIODevice::ReadOnly));
        const QByteArray good = sample_file.readAll();
        // Dividing before multiplying rounds down to whole 4096-byte pages: a file of 103 pages
        // keeps 51. The damage is then missing pages, not a torn one.
        QTest::newRow("cut in half") << good.left(good.size() / 2 / 4096 * 4096);
        QByteArray catalog = good;
        // Page 2 holds the table definition of the catalog. The replacement is as long as what it
        // covers, so nothing after it moves.
        catalog.replace(2 * 4096, 64, QByteArray(64, '\xff'));
        QTest::newRow("catalog overwritten") << catalog;
        QByteArray wrapped = good;
        // Sixteen zero bytes, the length 14 in four bytes with the lowest first, then the mark of
        // compressed text and the start of the name. The explicit size of 11 is needed because the
        // literal holds zero bytes and would otherwise end after the first byte.
        const QByteArray value = QByteArray(16, '\0') + QByteArray("\x0e\0\0\0\xff\xfeWayne", 11);
        const qsizetype at = wrapped.indexOf(value);
        // The pattern must occur exactly once, or the length overwritten next might belong to
        // another value.
        QVERIFY(at > 0 && wrapped.indexOf(value, at + 1) < 0);
        // Overwrites only the four length bytes after the zeros, with 0x7fffffff, that is
        // 2147483647.
        wrapped.replace(at + 16, 4, QByteArray("\xff\xff\xff\x7f", 4));
        QTest::newRow("calculated value longer than its row") << wrapped;
    }

    void damaged_accdb_refused()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("danificado.accdb"));
        QFile copy(file);
        QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size());
        copy.close();
        // Opening, executing and walking the rows share one try because each kind of damage may
        // show at a different step.
        try {
            SourceConnection connection;
            connection.open(file);
            const QString table = QStringLiteral("Table1");
            const SourceRecords query{table,
                                      QStringLiteral("LastFirst"),
                                      QStringLiteral("ID"),
                                      QStringLiteral("LastFirst"),
                                      QStringLiteral("LastFirst"),
                                      QStringLiteral("ID"),
                                      QStringLiteral("AllNames"),
                                      QString()};
            // Reads to the end with an empty body: damage within one row may not show before that
            // row is reached.
            for (Recordset result = connection.execute(query); !result.eof(); result.move_next())
                ;
            QFAIL("no error");
        } catch (const Error& error) {
            QVERIFY2(error.description().contains(QStringLiteral("está danificado")),
                     qPrintable(error.description()));
        }
    }

    // An encrypted file is told apart from a damaged one.
    void protected_file_refused()
    {
        for (const QString& name : protected_samples()) {
            const QString file = QDir(samples_folder()).filePath(QStringLiteral("accdb/") + name);
            // Declared outside the try so that its state can still be checked after the refused
            // open.
            SourceConnection connection;
            try {
                connection.open(file);
                QFAIL("no error");
            } catch (const Error& error) {
                QVERIFY2(error.description().contains(
                             QStringLiteral("está protegido por senha; salve uma cópia sem senha "
                                            "no Access e importe-a")),
                         qPrintable(error.description()));
            }
            QCOMPARE(connection.state(), 0);
        }
    }

private:
    // The sample of the .accdb folder whose name ends with `ending`.
    static QString sample(const QString& ending)
    {
        const QDir folder(QDir(samples_folder()).filePath(QStringLiteral("accdb")));
        for (const QString& name : folder.entryList({QStringLiteral("*.accdb")}, QDir::Files))
            if (name.endsWith(ending))
                return folder.filePath(name);
        // Ends the whole program, which is why no value is returned after the loop.
        qFatal("no sample %s", qPrintable(ending));
    }

    // The values of some columns in the row whose key column reads as `key`, each read in the
    // cost position of a record query.
    static std::map<QString, Value> values_by_key(SourceConnection& connection,
                                                  const QString& table, const QString& key_column,
                                                  const QStringList& columns, const QString& key)
    {
        // A record query has one cost position, so each column takes a query of its own. A key
        // that is not found leaves the map empty, and the callers' at() then throws; if a key
        // occurs twice, the later row wins.
        std::map<QString, Value> values;
        for (const QString& column : columns) {
            // The key column stands in the sort position and comes back as value 1; the wanted
            // column stands in the cost position and comes back as value 5, where a null stays a
            // null.
            const SourceRecords query{table,  column, key_column, column,
                                      column, column, column,     data_inicio_nula};
            for (Recordset result = connection.execute(query); !result.eof(); result.move_next())
                if (as_text(result.value(1)) == key)
                    values[column] = result.value(5);
        }
        return values;
    }

    void verify_complex_refused(SourceConnection& connection, const QString& table,
                                const ColumnInfo& key, const QString& column, const QString& kind)
    {
        const SourceRecords query{table,    key.name, key.name, key.name,
                                  key.name, key.name, column,   data_inicio_nula};
        try {
            // The Error has to come from execute itself; no row is read here.
            connection.execute(query);
            QFAIL(qPrintable(QStringLiteral("column %1 read").arg(column)));
        } catch (const Error& error) {
            const QString text = error.description();
            QVERIFY2(text.contains(column) && text.contains(QStringLiteral("é uma coluna ")) &&
                         text.contains(kind),
                     qPrintable(text));
        }
    }

    // Compares one table in widening steps: the row count, then the extremes of each column, then
    // all its records. It stops at the first column that differs.
    void verify_table(const QString& file, const QString& table)
    {
        SourceConnection connection;
        connection.open(file);
        if (table.isEmpty())
            return;
        const std::vector<ColumnInfo> columns = schema_of(file, table);
        // Without columns the loop below would check nothing and the test would pass.
        QVERIFY(!columns.empty());
        const std::vector<QStringList> rows = export_of(file, table, int(columns.size()));
        QCOMPARE(as_double(single_value(connection, SourceCount{table})), double(rows.size()));
        const QStringList calculated = file.endsWith(QLatin1String(".accdb"))
                                           ? calculated_columns(file, table)
                                           : QStringList();

        // The first readable column is the sort column of the record queries.
        const auto key = std::find_if(columns.begin(), columns.end(), [&](const auto& c) {
            return readable(c) && exported(c, calculated);
        });
        // Must hold before key is dereferenced for the record queries.
        QVERIFY(key != columns.end());
        const int key_position = int(key - columns.begin());

        for (int c = 0; c < int(columns.size()); ++c) {
            const ColumnInfo& column = columns[c];
            if (!readable(column)) {
                // A column the reader cannot give must end in an Error, not in a null or a made-up
                // value.
                QVERIFY_THROWS_EXCEPTION(
                    Error, connection.execute(SourceExtreme{table, column.name, false}));
                if (column.type == complex_type)
                    verify_complex_refused(connection, table, *key, column.name, QString());
                continue;
            }
            if (!exported(column, calculated)) {
                // Read without an error; their values are checked by the tests of their own.
                single_value(connection, SourceExtreme{table, column.name, true});
                continue;
            }
            for (const bool maximum : {false, true}) {
                const Value ours =
                    single_value(connection, SourceExtreme{table, column.name, maximum});
                const auto expected = exported_extreme(column, rows, c, maximum);
                QVERIFY2(canonical_ours(column, ours) ==
                             canonical_exported(column, expected.value_or(null_mark)),
                         qPrintable(QStringLiteral("%1 of %2: %3, mdb-export %4")
                                        .arg(maximum ? "max" : "min", column.name, text_of(ours),
                                             expected.value_or(null_mark))));
            }
            verify_records(connection, table, *key, key_position, column, c, rows);
            // A failure inside verify_records returns only from there; stopping keeps one bad
            // column from being followed by more failures.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Every row of the record query with `column` in the cost position and in the positions
    // with substitutes, sorted by the key column: the pairs of key and cost are the rows of
    // mdb-export, and each substitute stands exactly where the value is null.
    void verify_records(SourceConnection& connection, const QString& table, const ColumnInfo& key,
                        int key_position, const ColumnInfo& column, int position,
                        const std::vector<QStringList>& rows)
    {
        // The tested column fills every position but the second, which holds the key, so one pass
        // checks each position's treatment of nulls.
        const SourceRecords query{table,       column.name, key.name,    column.name,
                                  column.name, column.name, column.name, data_inicio_nula};
        QStringList ours;
        for (Recordset result = connection.execute(query); !result.eof(); result.move_next()) {
            const Value cost = result.value(5);
            const bool null = is_null(cost);
            const QString text = null ? QString() : as_text(cost);
            // Only a value held as text can count as empty, which is a different case from a null
            // in the first result column.
            const bool empty_text =
                !null && std::holds_alternative<QString>(cost) && text.isEmpty();
            // The first result column gives the value twice over, so "41" is expected as "4141". A
            // null gives "NULO", and an empty text the same word with a blank after it.
            QCOMPARE(as_text(result.value(0)), null         ? QStringLiteral("NULO")
                                               : empty_text ? QStringLiteral("NULO ")
                                                            : text + text);
            QCOMPARE(as_text(result.value(2)), null ? data_inicio_nula : text);
            QCOMPARE(as_text(result.value(3)), null ? QStringLiteral("000000") : text);
            QCOMPARE(as_text(result.value(4)), null ? QStringLiteral("0") : text);
            const Value sort_value = result.value(1);
            // The sort column too has a substitute for nulls. In a column of numbers or dates a
            // text "NULO" can only be that substitute, so it is turned back into a null. In a text
            // column it could be stored data, so the expected side is adapted below instead.
            const bool key_null = std::holds_alternative<QString>(sort_value) &&
                                  as_text(sort_value) == QLatin1String("NULO") &&
                                  key.type != QLatin1String("Text") &&
                                  key.type != QLatin1String("Memo/Hyperlink");
            // The control character keeps key and cost apart; without it, key "1" with cost "23"
            // would equal key "12" with cost "3".
            ours << (key_null ? null_mark : canonical_ours(key, sort_value)) + QChar(0x1f) +
                        canonical_ours(column, cost);
        }
        QStringList expected;
        for (const QStringList& row : rows)
            expected << canonical_exported(key, row[key_position]) + QChar(0x1f) +
                            canonical_exported(column, row[position]);
        // A null text key reads "NULO", as a stored "NULO" would.
        for (QString& pair : expected)
            if (pair.startsWith(null_mark + QChar(0x1f)) &&
                (key.type == QLatin1String("Text") || key.type == QLatin1String("Memo/Hyperlink")))
                pair.replace(0, null_mark.size(), QStringLiteral("NULO"));
        // Checked before the loop, which indexes both lists by the positions of ours.
        QCOMPARE(ours.size(), expected.size());
        // Rows with equal keys may come in any order, so both lists are sorted and compared pair
        // by pair. Repeated rows still have to occur equally often; the order the query gave is
        // not checked here.
        ours.sort();
        expected.sort();
        for (qsizetype i = 0; i < ours.size(); ++i)
            QVERIFY2(ours[i] == expected[i],
                     qPrintable(QStringLiteral("column %1 sorted by %2, row %3: %4, mdb-export %5")
                                    .arg(column.name, key.name)
                                    .arg(i)
                                    .arg(ours[i].left(200), expected[i].left(200))));
    }
};
// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAccessSamples)
#include "test_access_samples.moc"
