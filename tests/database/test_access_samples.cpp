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
#include <optional>

using namespace quorvel;

namespace {

const QString null_mark = QStringLiteral("<null>");
const QString data_inicio_nula = QStringLiteral("<sem data>");

QString samples_folder()
{
    const QString configured = qEnvironmentVariable("QUORVEL_ACCESS_SAMPLES");
    if (!configured.isEmpty())
        return configured;
    return QDir::cleanPath(QStringLiteral(QUORVEL_SOURCE_DIR "/../shared/access-samples"));
}

QByteArray run_tool(const QString& program, const QStringList& arguments,
                    const QString& jet3_charset = {})
{
    QProcess process;
    QProcessEnvironment environment = tool_environment();
    if (!jet3_charset.isEmpty())
        environment.insert(QStringLiteral("MDB_JET3_CHARSET"), jet3_charset);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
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

std::vector<ColumnInfo> schema_of(const QString& file, const QString& table)
{
    const QString schema = QString::fromUtf8(
        run_tool(QStringLiteral("mdb-schema"), {file, QStringLiteral("-T"), table}));
    static const QRegularExpression line(QStringLiteral(R"(^\t\[(.*)\]\t+([A-Za-z/ ]*[A-Za-z]))"),
                                         QRegularExpression::MultilineOption);
    std::vector<ColumnInfo> columns;
    for (auto match = line.globalMatch(schema); match.hasNext();) {
        const auto found = match.next();
        QString type = found.captured(2);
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
    const QString text = QString::fromUtf8(run_tool(
        QStringLiteral("mdb-export"),
        {QStringLiteral("-H"), QStringLiteral("-Q"), QStringLiteral("-d"), unit,
         QStringLiteral("-R"), record, QStringLiteral("-0"), null_mark, QStringLiteral("-b"),
         QStringLiteral("raw"), QStringLiteral("-D"), QStringLiteral("%d/%m/%Y %H:%M:%S"),
         QStringLiteral("-T"), QStringLiteral("%d/%m/%Y %H:%M:%S"), file, table},
        jet3_charset));
    std::vector<QStringList> rows;
    QStringList records = text.split(record);
    if (!records.isEmpty() && records.last().isEmpty())
        records.removeLast();
    for (const QString& line : records) {
        rows.push_back(line.split(unit));
        if (rows.back().size() != columns)
            qFatal("mdb-export gave %d values in a row of %s, not %d", int(rows.back().size()),
                   qPrintable(table), columns);
    }
    return rows;
}

// What mdb-export writes for a date before 1899-12-30 or after 4637-11-26, which libmdb's
// text does not convert.
const QString unconverted_date = QStringLiteral("00/01/1900 00:00:00");

bool outside_libmdb_dates(const Value& value)
{
    const auto* date = std::get_if<DateTime>(&value);
    return date && date->date &&
           (*date->date < QDate(1899, 12, 30) || *date->date > QDate(4637, 11, 26));
}

bool readable(const ColumnInfo& column)
{
    return column.type != QLatin1String("OLE");
}

// What our reading rules give for a value that mdb-export writes as `exported`.
QString expected_text(const ColumnInfo& column, const QString& exported)
{
    if (exported == null_mark)
        return null_mark;
    const QString& type = column.type;
    if (type == QLatin1String("Boolean"))
        return exported == QLatin1String("1") ? QStringLiteral("-1") : QStringLiteral("0");
    if (type == QLatin1String("Currency") || type == QLatin1String("Numeric"))
        return decimal_from_text(exported).digits;
    if (type == QLatin1String("DateTime")) {
        if (exported == unconverted_date)
            return exported;
        const QString date = exported.section(QLatin1Char(' '), 0, 0);
        const QString time = exported.section(QLatin1Char(' '), 1, 1);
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
    if (column.type == QLatin1String("Single"))
        return QString::number(double(exported.toFloat()), 'g', 9);
    return expected_text(column, exported);
}

QString canonical_ours(const ColumnInfo& column, const Value& ours)
{
    if (is_null(ours))
        return null_mark;
    if (outside_libmdb_dates(ours))
        return unconverted_date;
    if (column.type == QLatin1String("Double") && std::holds_alternative<double>(ours))
        return QString::asprintf("%.16g", std::get<double>(ours));
    if (column.type == QLatin1String("Single"))
        return QString::number(double(float(as_double(ours))), 'g', 9);
    return as_text(ours);
}

QString text_of(const Value& value)
{
    return is_null(value) ? null_mark : as_text(value);
}

// The order of the reader: numbers and dates by value, texts regardless of letter case.
int compare_exported(const ColumnInfo& column, const QString& a, const QString& b)
{
    const QString& type = column.type;
    if (type == QLatin1String("Text") || type == QLatin1String("Memo/Hyperlink") ||
        type == QLatin1String("Replication ID"))
        return a.compare(b, Qt::CaseInsensitive);
    if (type == QLatin1String("DateTime")) {
        const auto stamp = [](const QString& text) {
            return QDateTime::fromString(text, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        };
        return stamp(a) < stamp(b) ? -1 : stamp(b) < stamp(a);
    }
    const auto number = [&](const QString& text) {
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
    std::optional<QString> best;
    for (const QStringList& row : rows) {
        const QString& value = row[position];
        if (value == null_mark)
            continue;
        const int comparison = best ? compare_exported(column, value, *best) : 0;
        if (!best || (maximum ? comparison > 0 : comparison < 0))
            best = value;
    }
    return best;
}

Value single_value(SourceConnection& connection, const SourceQuery& query)
{
    Recordset result = connection.execute(query);
    if (result.eof())
        throw Error(QStringLiteral("no row"));
    return result.value(0);
}

} // namespace

class TestAccessSamples : public QObject
{
    Q_OBJECT

private slots:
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
        const QStringList files = folder.entryList({QStringLiteral("*.mdb")}, QDir::Files);
        QVERIFY(!files.isEmpty());
        for (const QString& name : files) {
            const QString file = folder.filePath(name);
            const QStringList tables = QString::fromUtf8(run_tool(QStringLiteral("mdb-tables"),
                                                                  {QStringLiteral("-1"), file}))
                                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
        QByteArray bytes = sample.readAll();
        // The code page at 0x3c is masked: changing 1252 (0x04e4) to 1251 (0x04e3) flips the
        // same bits of the masked byte.
        bytes[0x3c] = char(bytes[0x3c] ^ (0xe4 ^ 0xe3));
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("cirilico.mdb"));
        QFile copy(file);
        QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size());
        copy.close();
        const QString table = QStringLiteral("Table1");
        const auto rows = export_of(file, table, 2, QStringLiteral("CP1251"));
        QStringList expected;
        for (const QStringList& row : rows)
            expected << row[0] + QLatin1Char('=') + row[1];
        // libmdb takes the code page of its environment over the file's when one is set.
        qputenv("MDB_JET3_CHARSET", "CP1252");
        SourceConnection connection;
        connection.open(file);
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
        for (Recordset result = connection.execute(query); !result.eof(); result.move_next())
            ours << as_text(result.value(1)) + QLatin1Char('=') + text_of(result.value(5));
        expected.sort();
        ours.sort();
        QCOMPARE(ours, expected);
        QVERIFY(ours.join(QString()).contains(QChar(0x0410))); // Cyrillic A, byte 0xc0
    }

private:
    void verify_table(const QString& file, const QString& table)
    {
        SourceConnection connection;
        connection.open(file);
        if (table.isEmpty())
            return;
        const std::vector<ColumnInfo> columns = schema_of(file, table);
        QVERIFY(!columns.empty());
        const std::vector<QStringList> rows = export_of(file, table, int(columns.size()));
        QCOMPARE(as_double(single_value(connection, SourceCount{table})), double(rows.size()));

        // The first readable column is the sort column of the record queries.
        const auto key =
            std::find_if(columns.begin(), columns.end(), [](const auto& c) { return readable(c); });
        QVERIFY(key != columns.end());
        const int key_position = int(key - columns.begin());

        for (int c = 0; c < int(columns.size()); ++c) {
            const ColumnInfo& column = columns[c];
            if (!readable(column)) {
                QVERIFY_THROWS_EXCEPTION(
                    Error, connection.execute(SourceExtreme{table, column.name, false}));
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
        const SourceRecords query{table,       column.name, key.name,    column.name,
                                  column.name, column.name, column.name, data_inicio_nula};
        QStringList ours;
        for (Recordset result = connection.execute(query); !result.eof(); result.move_next()) {
            const Value cost = result.value(5);
            const bool null = is_null(cost);
            const QString text = null ? QString() : as_text(cost);
            const bool empty_text =
                !null && std::holds_alternative<QString>(cost) && text.isEmpty();
            QCOMPARE(as_text(result.value(0)), null         ? QStringLiteral("NULO")
                                               : empty_text ? QStringLiteral("NULO ")
                                                            : text + text);
            QCOMPARE(as_text(result.value(2)), null ? data_inicio_nula : text);
            QCOMPARE(as_text(result.value(3)), null ? QStringLiteral("000000") : text);
            QCOMPARE(as_text(result.value(4)), null ? QStringLiteral("0") : text);
            const Value sort_value = result.value(1);
            const bool key_null = std::holds_alternative<QString>(sort_value) &&
                                  as_text(sort_value) == QLatin1String("NULO") &&
                                  key.type != QLatin1String("Text") &&
                                  key.type != QLatin1String("Memo/Hyperlink");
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
        QCOMPARE(ours.size(), expected.size());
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
QTEST_GUILESS_MAIN(TestAccessSamples)
#include "test_access_samples.moc"
