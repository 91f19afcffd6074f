// The writer's files read back by Debian's mdbtools: mdb-tables, mdb-schema, mdb-count and
// mdb-export, and libmdb itself for what the programs cannot show (a null apart from the empty
// text, dates before 1899-12-30, the header's fields, the kind of usage map).

#include "database/error.h"
#include "jet4_writer/jet4_writer.h"
#include "jet4_writer/synthetic_calls.h"
#include "support/tool_environment.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <mdbtools.h>
#include <memory>

using namespace quorvel;

// Test data columns and QFETCH carry their values through Qt's metatype system, so the two writer
// types used as column types are declared to it.
Q_DECLARE_METATYPE(quorvel::Jet4Type)
Q_DECLARE_METATYPE(quorvel::Jet4Value)

namespace {

struct ToolResult
{
    // -1 stands for a program that crashed; the exit code of a program that ended normally is
    // never negative here.
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

ToolResult run_tool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(tool_environment());
    process.start(program, arguments);
    // The wait allows two minutes, far more than the default of QProcess, because exporting the
    // largest table of these tests takes a while. Output is collected by QProcess during the wait,
    // so a long export does not block on a full pipe.
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// ISO dates with the time always shown, whatever the locale.
const QString date_time_format = QStringLiteral("%Y-%m-%d %H:%M:%S");

ToolResult export_table(const QString& file, const QString& table)
{
    // -T sets the format of Date/Time cells. exported_text() builds the same layout by hand for
    // the expected side, so the two have to change together.
    return run_tool(QStringLiteral("mdb-export"),
                    {QStringLiteral("-T"), date_time_format, file, table});
}

// mdb-export's CSV: fields split by commas, texts in double quotes with quotes doubled inside;
// a null and the empty text are both an empty field.
QList<QStringList> parse_csv(const QByteArray& csv)
{
    const QString text = QString::fromUtf8(csv);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // Tells whether anything was read since the last line end. Text that ends in a newline then
    // adds no empty row, while a last line without a newline is still kept: "N\n1\n" and "N\n1"
    // both give two rows.
    bool row_open = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        row_open = true;
        if (quoted) {
            // Looks one character ahead, because a quote inside a quoted field either closes it or
            // is the first half of a doubled quote. The input "a ""b""" with its outer quotes thus
            // gives a "b": two pairs each yield one quote and the last single one closes the
            // field.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                // The closing quote does not store the field. The comma or newline after it does,
                // so quoted and plain fields end in the same way.
                quoted = false;
            } else {
                // Commas and line breaks inside quotes land here as data, which keeps a text such
                // as "linha 1\r\nlinha 2" in one cell of one row.
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\n') {
            // A line end closes the last field as well as the row, as no comma follows that field.
            // An empty line therefore gives a row of one empty field, which is how a null in a
            // one-column table comes out.
            row << field;
            rows << row;
            row.clear();
            field.clear();
            row_open = false;
        } else {
            field += c;
        }
    }
    if (row_open) {
        row << field;
        rows << row;
    }
    return rows;
}

// The cells of a table as mdb-export shows them, header first. A failing mdb-export fails
// the case that asked (with no rows), not the whole test program.
QList<QStringList> exported_rows(const QString& file, const QString& table)
{
    const ToolResult result = export_table(file, table);
    if (result.exit_code != 0) {
        // qFail() marks the running case as failed but returns to this function, and QFAIL cannot
        // be used here because it returns without a value. The empty list then makes the caller's
        // own size or content check fail as well.
        QTest::qFail(qPrintable(QStringLiteral("mdb-export %1 failed: %2")
                                    .arg(table, QString::fromUtf8(result.err))),
                     __FILE__, __LINE__);
        return {};
    }
    return parse_csv(result.out);
}

// libmdb's own view of a table, for what the programs do not show.
struct MdbCloser
{
    // As a unique_ptr deleter this runs on every way out, including a failed QCOMPARE, which
    // returns early, and a thrown Error. Callers declare the handle before the table, so the table
    // is freed while its handle is still open.
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct MdbTableFreer
{
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using OpenMdb = std::unique_ptr<MdbHandle, MdbCloser>;
using MdbTable = std::unique_ptr<MdbTableDef, MdbTableFreer>;

OpenMdb open_mdb(const QString& path)
{
    // encodeName() turns the path into the bytes the file system expects. The file is opened
    // without the writable flag, so these checks cannot change what they read.
    OpenMdb mdb(mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS));
    // Throwing here means that callers can use the returned handle at once, without a null check
    // of their own.
    if (!mdb)
        throw Error(QStringLiteral("libmdb cannot open ") + path);
    return mdb;
}

MdbTable read_table(MdbHandle* mdb, const QString& name)
{
    // libmdb takes the name as a char pointer that is not const, so the bytes need a variable that
    // can be modified and that lives through the call.
    QByteArray utf8 = name.toUtf8();
    MdbTable table(mdb_read_table_by_name(mdb, utf8.data(), MDB_TABLE));
    // Finding the table loads its definition but not its columns. Cracking a row depends on the
    // column list, so a table is handed out only after both steps succeeded.
    if (!table || !mdb_read_columns(table.get()))
        throw Error(QStringLiteral("libmdb cannot read table ") + name);
    return table;
}

// For each row, which of its cells are null, and the byte size of each cell: read by cracking
// the row just fetched, as binding cannot tell a null text from an empty one.
struct CrackedCell
{
    bool is_null;
    // The size as libmdb reports it, kept apart from the bytes so that a cell without a value
    // pointer still shows what libmdb said about it.
    int size;
    QByteArray bytes;
};

QList<QList<CrackedCell>> cracked_rows(const QString& path, const QString& table_name)
{
    OpenMdb mdb = open_mdb(path);
    MdbTable table = read_table(mdb.get(), table_name);
    // Fetching goes on from the table's current position, so the scan is set to the start before
    // the first row.
    mdb_rewind_table(table.get());
    QList<QList<CrackedCell>> rows;
    // mdb_crack_row fills one entry for each column of the table in an array that the caller
    // supplies. Jet allows 255 columns, so 256 entries are enough for a table of any width, and
    // the array is reused from row to row.
    std::vector<MdbField> fields(256);
    while (mdb_fetch_row(table.get())) {
        int start = 0;
        size_t size = 0;
        // mdb_fetch_row has already moved cur_row past the row it read, so the row just fetched is
        // one back. Without the - 1 the nulls and sizes would belong to its neighbour.
        if (mdb_find_row(mdb.get(), table->cur_row - 1, &start, &size) != 0)
            throw Error(QStringLiteral("libmdb cannot find the row just fetched"));
        // The top three bits of a row's offset in the page are flags, and the lower 13 hold the
        // position. For example, 0x4F00 masked with 0x1fff gives 0x0F00, which is byte 3840 of the
        // page.
        const int count = mdb_crack_row(table.get(), start & 0x1fff, size, fields.data());
        if (count < 0)
            throw Error(QStringLiteral("libmdb cannot crack the row"));
        QList<CrackedCell> cells;
        // The bytes are copied because the field pointers lead into libmdb's page buffer, which
        // later fetches overwrite. A field without a value pointer gets a length of 0, so nothing
        // is read through null.
        for (unsigned i = 0; i < table->num_cols; ++i)
            cells << CrackedCell{fields[i].is_null != 0, fields[i].siz,
                                 QByteArray(static_cast<const char*>(fields[i].value),
                                            fields[i].value ? fields[i].siz : 0)};
        rows << cells;
    }
    return rows;
}

// The type of a table's usage map: 0 inline, 1 by reference.
int usage_map_type(const QString& path, const QString& table_name)
{
    OpenMdb mdb = open_mdb(path);
    MdbTable table = read_table(mdb.get(), table_name);
    // The first byte of a usage map is its type. An absent map gives -1, which matches neither
    // type and so fails the comparison in the calling test.
    return table->map_sz > 0 ? table->usage_map[0] : -1;
}

// A value as mdb-export shows the synthetic records.
QString exported_text(const Jet4Value& value)
{
    // A null and an empty text must come out alike here, since the CSV shows both as an empty
    // field. QString compares a null string equal to an empty one, so the comparison with the
    // parsed cell holds.
    if (std::holds_alternative<std::monostate>(value))
        return {};
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return QString::number(*number);
    if (const auto* money = std::get_if<Jet4Currency>(&value)) {
        // The sign is written apart from the digits, because whole-number division loses it for
        // small amounts: -1 / 10000 is 0, and the text would read "0.0001" in place of "-0.0001".
        // The remainder is padded to four digits, so 120005 gives "12.0005".
        const qint64 units = money->ten_thousandths;
        return QStringLiteral("%1%2.%3")
            .arg(units < 0 ? QStringLiteral("-") : QString())
            .arg(qAbs(units) / 10000)
            .arg(qAbs(units) % 10000, 4, 10, QLatin1Char('0'));
    }
    // The 16 significant digits match the %.16g that mdb-export uses for doubles. Another
    // precision would make equal values look different.
    if (const auto* number = std::get_if<double>(&value))
        return QString::number(*number, 'g', 16);
    if (const auto* moment = std::get_if<Jet4DateTime>(&value)) {
        // The conversion cuts toward zero, and the fraction counts forward from that day whatever
        // the sign. So -1.25 gives day -1 and a quarter of a day, which is 1899-12-29 06:00:00.
        const qint64 day = qint64(moment->days);
        // Most times of day have no exact binary fraction, so the product can fall just below a
        // whole second. Adding 0.5 before cutting rounds it to the nearest second.
        const qint64 seconds = qint64(std::abs(moment->days - double(day)) * 86400.0 + 0.5);
        // Counting the seconds from midnight in UTC keeps daylight saving changes of the local
        // zone out of the result.
        return QDate(1899, 12, 30)
            .addDays(day)
            .startOfDay(Qt::UTC)
            .addSecs(seconds)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // Reached by a bool or by raw bytes, which the synthetic records do not contain. The mark
    // matches no exported cell they produce, so an added column of such a type would fail visibly.
    return QStringLiteral("?");
}

} // namespace

// A slot whose name ends in _data supplies the rows for the slot of the same name, which then runs
// once for each row. The cases share one temporary directory but keep no other state between them.
// Some file names are used again, by the rows of one slot or by two slots, which relies on the
// writer replacing an existing file.
class TestJet4Writer : public QObject
{
    Q_OBJECT

private slots:
    void header_names_jet4_code_page_and_sort_order();
    void exports_each_value_as_written_data();
    void exports_each_value_as_written();
    void tells_null_from_empty_text();
    void stores_dates_before_the_epoch();
    void schema_shows_column_types();
    void definition_over_several_pages();
    void names_with_blanks_accents_and_brackets();
    void table_without_rows();
    void several_tables_in_one_file();
    void long_memos_between_data_pages();
    void moved_rows_stored_once_elsewhere();
    void table_properties_read_by_libmdb();
    void large_tables_over_many_pages_data();
    void large_tables_over_many_pages();
    void refuses_what_the_format_cannot_hold_data();
    void refuses_what_the_format_cannot_hold();
    void refuses_duplicate_names_and_an_unwritable_path();
    void currency_from_text_data();
    void currency_from_text();

private:
    // This only builds a path and creates nothing, so a test can also use it to check that a file
    // does not exist.
    QString fixture(const QString& name) { return dir_.filePath(name); }
    // The directory and the files in it are removed when the test object is destroyed.
    QTemporaryDir dir_;
};

// The header is masked; read through libmdb it must name Jet 4, code page 1252, the general
// sort order and no page encoding. Every page is whole.
void TestJet4Writer::header_names_jet4_code_page_and_sort_order()
{
    const QString file = fixture(QStringLiteral("header.mdb"));
    // One table without rows is enough, since the checks below look at the header and at the
    // file's length. The two empty lists are the rows and the generator.
    write_jet4_mdb(file, {{QStringLiteral("T"), {{QStringLiteral("C"), Jet4Type::Long}}, {}, {}}});
    // A Jet 4 page has 4096 bytes, so a remainder would mean that the last page was cut short.
    QCOMPARE(QFileInfo(file).size() % 4096, 0);
    const ToolResult version = run_tool(QStringLiteral("mdb-ver"), {file});
    QCOMPARE(version.out.trimmed(), QByteArray("JET4"));
    const OpenMdb mdb = open_mdb(file);
    QCOMPARE(mdb->f->jet_version, guint32(MDB_VER_JET4));
    QCOMPARE(mdb->f->code_page, guint16(1252));
    QCOMPARE(mdb->f->lang_id, guint16(0x0409));
    QCOMPARE(mdb->f->db_key, guint32(0));
}

void TestJet4Writer::exports_each_value_as_written_data()
{
    QTest::addColumn<Jet4Type>("type");
    QTest::addColumn<Jet4Value>("value");
    QTest::addColumn<QString>("shown");

    using T = Jet4Type;
    // The helpers wrap their values as Jet4Value because a cell of test data must have exactly the
    // type of its column. A bare number or QString would not be accepted for the "value" column.
    const auto text = [](const char* utf8) { return Jet4Value(QString::fromUtf8(utf8)); };
    const auto whole = [](std::int64_t number) { return Jet4Value(number); };
    const auto date = [](int y, int m, int d, QTime time = QTime(0, 0)) {
        return Jet4Value(jet4_date_time(QDate(y, m, d), time));
    };
    // A default-built variant holds its first alternative, std::monostate, which the writer takes
    // as null.
    const Jet4Value null;

    QTest::newRow("text ascii") << T::Text << text("abc 123") << "abc 123";
    QTest::newRow("text accents") << T::Text << text("IMPORTAÇÃO não está")
                                  << "IMPORTAÇÃO não está";
    QTest::newRow("text two chars") << T::Text << text("ab") << "ab"; // stored uncompressed
    QTest::newRow("text euro sign") << T::Text << text("€ 10,00") << "€ 10,00"; // needs UCS-2
    QTest::newRow("text line break")
        << T::Text << text("linha 1\r\nlinha 2") << "linha 1\r\nlinha 2";
    QTest::newRow("text quotes comma") << T::Text << text("a \"b\", c") << "a \"b\", c";
    // 255 characters is the longest text the default column takes. The refusal test uses 256, so
    // the two cases together hold the limit from both sides. The whole-number limits below are
    // paired in the same way, such as 32767 here and 32768 there.
    QTest::newRow("text 255 chars")
        << T::Text << Jet4Value(QString(255, u'x')) << QString(255, u'x');
    QTest::newRow("text null") << T::Text << null << "";
    QTest::newRow("memo") << T::Memo << text("observação longa ") << "observação longa ";
    QTest::newRow("memo 1000 chars")
        << T::Memo << Jet4Value(QString(1000, u'm')) << QString(1000, u'm');
    QTest::newRow("memo own page")
        << T::Memo << Jet4Value(QString(1500, u'ç')) << QString(1500, u'ç');
    // Each euro sign needs two bytes, so this memo takes 10000 bytes and cannot fit one 4096-byte
    // page. It has to be split, and the reader has to join the parts in order.
    QTest::newRow("memo chain of pages")
        << T::Memo << Jet4Value(QString(5000, u'€')) << QString(5000, u'€');
    QTest::newRow("memo empty") << T::Memo << Jet4Value(QString(QLatin1String(""))) << "";
    QTest::newRow("memo null") << T::Memo << null << "";
    QTest::newRow("byte 0") << T::Byte << whole(0) << "0";
    QTest::newRow("byte 255") << T::Byte << whole(255) << "255";
    QTest::newRow("byte null") << T::Byte << null << "";
    QTest::newRow("integer min") << T::Integer << whole(-32768) << "-32768";
    QTest::newRow("integer max") << T::Integer << whole(32767) << "32767";
    QTest::newRow("integer null") << T::Integer << null << "";
    QTest::newRow("long min") << T::Long << whole(-2147483648LL) << "-2147483648";
    QTest::newRow("long max") << T::Long << whole(2147483647) << "2147483647";
    QTest::newRow("long null") << T::Long << null << "";
    // mdb-export shows doubles with %.16g: the 17th digit is lost.
    QTest::newRow("double fraction") << T::Double << Jet4Value(-1234.5625) << "-1234.5625";
    // The sum is stored as 0.30000000000000004, and 16 digits round that to 0.3.
    QTest::newRow("double 17 digits") << T::Double << Jet4Value(0.1 + 0.2) << "0.3";
    QTest::newRow("double huge") << T::Double << Jet4Value(-1e300) << "-1e+300";
    QTest::newRow("double from whole") << T::Double << whole(42) << "42";
    QTest::newRow("double null") << T::Double << null << "";
    QTest::newRow("single") << T::Single << Jet4Value(0.5) << "0.5";
    // 16777217 is 2^24 + 1, the first whole number that a single cannot hold. It lies halfway
    // between two singles and goes to the even one, 16777216.
    QTest::newRow("single rounds") << T::Single << Jet4Value(16777217.0) << "16777216";
    QTest::newRow("single null") << T::Single << null << "";
    QTest::newRow("currency") << T::Currency << Jet4Value(jet4_currency("12.34")) << "12.3400";
    QTest::newRow("currency tiny negative")
        << T::Currency << Jet4Value(jet4_currency("-0.0001")) << "-0.0001";
    QTest::newRow("currency large")
        << T::Currency << Jet4Value(jet4_currency("123456789012.9876")) << "123456789012.9876";
    QTest::newRow("currency null") << T::Currency << null << "";
    QTest::newRow("date only") << T::DateTime << date(2026, 11, 30) << "2026-11-30 00:00:00";
    QTest::newRow("date and time")
        << T::DateTime << date(2006, 1, 5, QTime(14, 5, 9)) << "2006-01-05 14:05:09";
    QTest::newRow("time only") << T::DateTime << Jet4Value(jet4_time(QTime(23, 59, 59)))
                               << "1899-12-30 23:59:59";
    QTest::newRow("date null") << T::DateTime << null << "";
    // The column keeps the default precision of 18 and scale of 0, so this is the longest number
    // it takes. The minus sign does not count as a digit.
    QTest::newRow("decimal of 18 digits")
        << T::Decimal << text("-123456789012345678") << "-123456789012345678";
    QTest::newRow("decimal null") << T::Decimal << null << "";
    QTest::newRow("yes") << T::YesNo << Jet4Value(true) << "1";
    QTest::newRow("no") << T::YesNo << Jet4Value(false) << "0";
}

// One table per case: a column of the type between two Long columns, so that the value's
// place in the row (fixed area or variable area) is checked against its neighbours too.
void TestJet4Writer::exports_each_value_as_written()
{
    QFETCH(Jet4Type, type);
    QFETCH(Jet4Value, value);
    QFETCH(QString, shown);

    const QString file = fixture(QStringLiteral("value.mdb"));
    // The neighbours hold -7 and 7, two different values, so a cell that is read from the wrong
    // place or in the wrong order shows up in the comparison.
    write_jet4_mdb(file, {{QStringLiteral("Valores"),
                           {{QStringLiteral("Antes"), Jet4Type::Long},
                            {QStringLiteral("Valor"), type},
                            {QStringLiteral("Depois"), Jet4Type::Long}},
                           {{std::int64_t(-7), value, std::int64_t(7)}},
                           {}}});
    const QList<QStringList> rows = exported_rows(file, QStringLiteral("Valores"));
    // A failed QCOMPARE leaves the function, so this check also guards the two index accesses
    // below. For the text with a line break it proves that the break did not split the row.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0], QStringList({"Antes", "Valor", "Depois"}));
    QCOMPARE(rows[1], QStringList({"-7", shown, "7"}));
}

void TestJet4Writer::tells_null_from_empty_text()
{
    const QString file = fixture(QStringLiteral("nulls.mdb"));
    const Jet4Value null;
    // This string is empty but not a null QString, and it sits in the QString alternative of the
    // variant. The null above is std::monostate, so the two differ by alternative and not by
    // content.
    const Jet4Value empty = QString(QLatin1String(""));
    write_jet4_mdb(file, {{QStringLiteral("Textos"),
                           {{QStringLiteral("Texto"), Jet4Type::Text},
                            {QStringLiteral("Memo"), Jet4Type::Memo},
                            {QStringLiteral("Numero"), Jet4Type::Long}},
                           {{null, null, null},
                            {empty, empty, std::int64_t(0)},
                            {QStringLiteral("x"), QStringLiteral("y"), std::int64_t(1)}},
                           {}}});

    const QList<QList<CrackedCell>> rows = cracked_rows(file, QStringLiteral("Textos"));
    QCOMPARE(rows.size(), 3);
    for (const CrackedCell& cell : rows[0])
        QVERIFY(cell.is_null);
    QVERIFY(!rows[1][0].is_null);
    QCOMPARE(rows[1][0].size, 0);
    // Only the null flag is checked for the memo, because a memo cell begins with a header ahead
    // of its text and its size is not the text's length.
    QVERIFY(!rows[1][1].is_null);
    QVERIFY(!rows[1][2].is_null);
    for (const CrackedCell& cell : rows[2])
        QVERIFY(!cell.is_null);
    // The programs show both as an empty field.
    const QList<QStringList> exported = exported_rows(file, QStringLiteral("Textos"));
    QCOMPARE(exported.size(), 4); // the header and the three rows
    QCOMPARE(exported[1], QStringList({"", "", ""}));
    // The two texts look the same as in the row of nulls; the number column is what tells the rows
    // apart here, as 0 is shown and null is not.
    QCOMPARE(exported[2], QStringList({"", "", "0"}));
}

// mdb-export cannot show these (it prints "1900-01-00"), so the stored doubles are compared:
// the day counts back from 1899-12-30 and the time of day still counts forward.
void TestJet4Writer::stores_dates_before_the_epoch()
{
    const QString file = fixture(QStringLiteral("old.mdb"));
    write_jet4_mdb(file, {{QStringLiteral("Antigas"),
                           {{QStringLiteral("Quando"), Jet4Type::DateTime}},
                           {{jet4_date_time(QDate(1899, 12, 29), QTime(6, 0))},
                            {jet4_date_time(QDate(1800, 1, 1), QTime(12, 0))}},
                           {}}});
    const QList<QList<CrackedCell>> rows = cracked_rows(file, QStringLiteral("Antigas"));
    QCOMPARE(rows.size(), 2);
    // The first value is one day back with 6 of 24 hours, so -1 and 0.25 give -1.25. For the
    // second, 1800-01-01 lies 36522 days before the epoch and noon adds .5 to the magnitude.
    const QList<double> expected{-1.25, -36522.5};
    for (int i = 0; i < 2; ++i) {
        // The size is checked before the copy, so a cell with missing bytes fails the test and is
        // not read past its end.
        QCOMPARE(rows[i][0].bytes.size(), 8);
        double stored = 0;
        // The bytes have no promised alignment for a double, so they are copied and not read
        // through a cast pointer.
        std::memcpy(&stored, rows[i][0].bytes.constData(), 8);
        QCOMPARE(stored, expected[i]);
    }
}

void TestJet4Writer::schema_shows_column_types()
{
    const QString file = fixture(QStringLiteral("schema.mdb"));
    // The fields of a column are given by position, so the Decimal column has to pass 255 for the
    // text length, which it does not use, to reach its precision of 10 and scale of 2.
    write_jet4_mdb(file, {{QStringLiteral("Tipos"),
                           {{QStringLiteral("Texto"), Jet4Type::Text, 40},
                            {QStringLiteral("Memo"), Jet4Type::Memo},
                            {QStringLiteral("Byte"), Jet4Type::Byte},
                            {QStringLiteral("Inteiro"), Jet4Type::Integer},
                            {QStringLiteral("Longo"), Jet4Type::Long},
                            {QStringLiteral("Simples"), Jet4Type::Single},
                            {QStringLiteral("Duplo"), Jet4Type::Double},
                            {QStringLiteral("Moeda"), Jet4Type::Currency},
                            {QStringLiteral("Quando"), Jet4Type::DateTime},
                            {QStringLiteral("SimNao"), Jet4Type::YesNo},
                            {QStringLiteral("Valor"), Jet4Type::Decimal, 255, 10, 2}},
                           {},
                           {}}});
    const ToolResult schema =
        run_tool(QStringLiteral("mdb-schema"), {file, QStringLiteral("access")});
    QCOMPARE(schema.exit_code, 0);
    QStringList columns;
    for (const QString& line : QString::fromUtf8(schema.out).split(u'\n')) {
        // In the output of mdb-schema the column lines begin with a tab, which separates them from
        // comments and the lines around the list. simplified() then reduces the padding between
        // name and type to one blank, so the test does not depend on its width.
        if (line.startsWith(u'\t'))
            columns << line.simplified();
    }
    QCOMPARE(columns,
             QStringList({"[Texto] Text (40),", "[Memo] Memo/Hyperlink (255),", "[Byte] Byte,",
                          "[Inteiro] Integer,", "[Longo] Long Integer,", "[Simples] Single,",
                          "[Duplo] Double,", "[Moeda] Currency,", "[Quando] DateTime,",
                          "[SimNao] Boolean NOT NULL,", "[Valor] Numeric (10, 2)"}));
}

// 200 columns with long names do not fit one definition page: it continues on the next ones.
void TestJet4Writer::definition_over_several_pages()
{
    const QString file = fixture(QStringLiteral("wide.mdb"));
    // The table starts with one empty row. The loop adds a column and its cell together, so the
    // row's cell count always matches the column count when the file is written.
    Jet4Table table{QStringLiteral("Larga"), {}, {Jet4Row{}}, {}};
    QStringList names;
    QStringList values;
    for (int i = 0; i < 200; ++i) {
        // The names have 18 to 20 characters, 3890 in total. At two bytes a character that is 7780
        // bytes, already more than one 4096-byte page before the column descriptions are counted.
        names << QStringLiteral("Coluna de número %1").arg(i);
        values << QString::number(i * 1000);
        table.columns.push_back({names.back(), Jet4Type::Long});
        // The values differ from column to column, from 0 to 199000, so a swapped or shifted
        // column would be noticed.
        table.rows[0].push_back(std::int64_t(i * 1000));
    }
    write_jet4_mdb(file, {table});
    QCOMPARE(exported_rows(file, QStringLiteral("Larga")), QList<QStringList>({names, values}));
}

void TestJet4Writer::names_with_blanks_accents_and_brackets()
{
    const QString file = fixture(QStringLiteral("names.mdb"));
    // The name holds brackets because Access SQL quotes names with them, and the closing one comes
    // first, where it would end a quoted name too early.
    const QString table = QStringLiteral("Ligações de março ]1[");
    write_jet4_mdb(file, {{table,
                           {{QStringLiteral("Número B"), Jet4Type::Text},
                            {QStringLiteral("Preço]"), Jet4Type::Currency},
                            {QStringLiteral("Duração (s)"), Jet4Type::Long}},
                           {{QStringLiteral("0800"), jet4_currency("1.5"), std::int64_t(60)}},
                           {}}});
    // The option -1 prints one name per line, so the blanks inside the name cannot be taken for
    // separators.
    const ToolResult tables = run_tool(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), file});
    QCOMPARE(tables.exit_code, 0);
    // Comparing the whole output also shows that no system table is listed beside the written one.
    QCOMPARE(QString::fromUtf8(tables.out), table + u'\n');
    const QList<QStringList> rows = exported_rows(file, table);
    QCOMPARE(rows,
             QList<QStringList>({{"Número B", "Preço]", "Duração (s)"}, {"0800", "1.5000", "60"}}));
}

void TestJet4Writer::table_without_rows()
{
    const QString file = fixture(QStringLiteral("empty.mdb"));
    write_jet4_mdb(
        file, {{QStringLiteral("Vazia"),
                {{QStringLiteral("A"), Jet4Type::Text}, {QStringLiteral("B"), Jet4Type::DateTime}},
                {},
                {}}});
    // The table is counted and exported, as a table without data has to be readable both ways: a
    // count of 0 and a header line with no rows after it.
    const ToolResult count = run_tool(QStringLiteral("mdb-count"), {file, QStringLiteral("Vazia")});
    QCOMPARE(count.exit_code, 0);
    QCOMPARE(count.out.trimmed(), QByteArray("0"));
    QCOMPARE(exported_rows(file, QStringLiteral("Vazia")), QList<QStringList>({{"A", "B"}}));
}

void TestJet4Writer::several_tables_in_one_file()
{
    const QString file = fixture(QStringLiteral("several.mdb"));
    SyntheticCallsOptions calls;
    // The middle table makes its rows through a generator while the outer two hold theirs in
    // memory. A mix-up of pages or catalog entries between tables would therefore show as a wrong
    // count or a wrong value.
    std::vector<Jet4Table> tables{
        {QStringLiteral("Primeira"), {{QStringLiteral("N"), Jet4Type::Long}}, {}, {}},
        synthetic_call_table(3000, calls),
        {QStringLiteral("Terceira"), {{QStringLiteral("T"), Jet4Type::Text}}, {}, {}},
    };
    for (int n = 0; n < 700; ++n)
        tables[0].rows.push_back({std::int64_t(n)});
    tables[2].rows.push_back({QStringLiteral("última")});
    write_jet4_mdb(file, tables);

    const ToolResult listed = run_tool(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), file});
    // The names are expected in the order of the vector, so the test also fixes the order of the
    // catalog rows.
    QCOMPARE(QString::fromUtf8(listed.out), QStringLiteral("Primeira\nChamadas\nTerceira\n"));
    const QList<QStringList> first = exported_rows(file, QStringLiteral("Primeira"));
    // The header and 700 rows make 701 lines, and since counting starts at 0 the last row holds
    // 699.
    QCOMPARE(first.size(), 701);
    QCOMPARE(first[700], QStringList({"699"}));
    QCOMPARE(exported_rows(file, QStringLiteral("Chamadas")).size(), 3001);
    QCOMPARE(exported_rows(file, QStringLiteral("Terceira")),
             QList<QStringList>({{"T"}, {"última"}}));
}

// Memos kept in their row, on a long-value page of their own and in chains of such pages,
// whose pages fall between the table's data pages.
void TestJet4Writer::long_memos_between_data_pages()
{
    const QString file = fixture(QStringLiteral("memos.mdb"));
    // The choice is made in this order: 0, 7, 14 and 35 take the first branch, 5 and 10 the
    // second, and 1 gives "nota 1". The length in the first branch changes with n, so 14 gives
    // 3014 characters and a memo attached to the wrong row is likely to differ. 700 euro signs
    // take 1400 bytes, which is over the 1 KB that stays in a row.
    const auto memo_of = [](int n) {
        if (n % 7 == 0)
            return QString(3000 + n % 100, u'ã');
        if (n % 5 == 0)
            return QString(700, u'€');
        return QStringLiteral("nota %1").arg(n);
    };
    Jet4Table table{
        QStringLiteral("Notas"),
        {{QStringLiteral("N"), Jet4Type::Long}, {QStringLiteral("Nota"), Jet4Type::Memo}},
        {},
        {}};
    const int rows = 3000;
    // The generator keeps its own counter but refers to memo_of and rows in this function. That
    // holds because the writer has finished with the generator before the function returns.
    table.generate = [&, n = 0](Jet4Row& row) mutable {
        if (n == rows)
            return false;
        row = {std::int64_t(n), memo_of(n)};
        ++n;
        return true;
    };
    write_jet4_mdb(file, {table});
    const QList<QStringList> exported = exported_rows(file, QStringLiteral("Notas"));
    QCOMPARE(exported.size(), rows + 1);
    for (int n = 0; n < rows; ++n)
        QCOMPARE(exported[n + 1], QStringList({QString::number(n), memo_of(n)}));
}

// A moved row leaves a pointer, which libmdb skips as deleted, and is stored on a page after
// the others, where libmdb reads it: mdb-export shows each row once, the moved ones last.
void TestJet4Writer::moved_rows_stored_once_elsewhere()
{
    const QString file = fixture(QStringLiteral("movidas.mdb"));
    Jet4Table table{
        QStringLiteral("Movidas"),
        {{QStringLiteral("N"), Jet4Type::Long}, {QStringLiteral("Nota"), Jet4Type::Memo}},
        {},
        {}};
    // The text is repeated one, two or three times by n % 3, which gives the rows different
    // lengths: row 1 holds it twice and row 399 once.
    for (int n = 0; n < 400; ++n)
        table.rows.push_back(
            {std::int64_t(n), QStringLiteral("nota %1").arg(n).repeated(n % 3 + 1)});
    // The picks cover two rows close together near the start, one in the middle and the very last
    // row, where no row that stays in place follows.
    table.moved_rows = {1, 3, 250, 399};
    write_jet4_mdb(file, {table});
    const QList<QStringList> exported = exported_rows(file, QStringLiteral("Movidas"));
    // The header and 400 rows. If the four pointers were read as rows in addition to the moved
    // ones, the count would be 405.
    QCOMPARE(exported.size(), 401);
    QStringList order;
    for (qsizetype i = 1; i < exported.size(); ++i)
        order << exported[i][0];
    QStringList expected;
    // The 396 rows that stay keep their order. The moved ones follow in the order of moved_rows.
    for (int n = 0; n < 400; ++n)
        if (n != 1 && n != 3 && n != 250 && n != 399)
            expected << QString::number(n);
    expected << QStringLiteral("1") << QStringLiteral("3") << QStringLiteral("250")
             << QStringLiteral("399");
    QCOMPARE(order, expected);
    // expected has 400 entries and the header takes index 0, so index 400 is the last exported
    // row. It is row 399, whose memo must have moved together with its number.
    QCOMPARE(exported[expected.size()][1], QStringLiteral("nota 399").repeated(1));
}

// libmdb parses the property blob of a catalog row while it reads the catalog.
void TestJet4Writer::table_properties_read_by_libmdb()
{
    const QString file = fixture(QStringLiteral("propriedades.mdb"));
    Jet4Table table{QStringLiteral("Com propriedades"),
                    {{QStringLiteral("N"), Jet4Type::Long}},
                    {{std::int64_t(1)}},
                    {}};
    table.properties = jet4_properties({{QStringLiteral("Description"), QStringLiteral("Ligações")},
                                        {QStringLiteral("Origem"), QStringLiteral("Operadora")}});
    write_jet4_mdb(file, {table});
    // The file is opened here and not through read_table(), because the properties are found on
    // the catalog entry and the table itself is not needed.
    OpenMdb mdb(mdb_open(QFile::encodeName(file).constData(), MDB_NOFLAGS));
    QVERIFY(mdb);
    QVERIFY(mdb_read_catalog(mdb.get(), MDB_TABLE));
    // The entry belongs to the handle's catalog, so it is not freed here and is valid for as long
    // as mdb is.
    MdbCatalogEntry* entry = nullptr;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* candidate = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (QString::fromUtf8(candidate->object_name) == QLatin1String("Com propriedades"))
            entry = candidate;
    }
    // The conditions are tested from left to right, so a missing entry or property list fails the
    // test without being dereferenced. One block is expected, as the blob describes the table and
    // none of its columns.
    QVERIFY(entry && entry->props && entry->props->len == 1);
    auto* properties = static_cast<MdbProperties*>(g_ptr_array_index(entry->props, 0));
    // The lookup gives null for an unknown name. fromUtf8() turns that into a null string, so a
    // lost property is a failed comparison and not a crash.
    QCOMPARE(QString::fromUtf8(
                 static_cast<const char*>(g_hash_table_lookup(properties->hash, "Description"))),
             QStringLiteral("Ligações"));
    QCOMPARE(QString::fromUtf8(
                 static_cast<const char*>(g_hash_table_lookup(properties->hash, "Origem"))),
             QStringLiteral("Operadora"));
}

void TestJet4Writer::large_tables_over_many_pages_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("map_type");
    // The row counts lie on both sides of the change of map type, which for these columns comes
    // somewhere between 20000 and 40000 rows. Wider or narrower synthetic rows would move that
    // point, and these numbers might then need to change.
    QTest::newRow("one page") << 40 << 0;
    QTest::newRow("inline map, many pages") << 20000 << 0;
    QTest::newRow("map by reference") << 40000 << 1;
    QTest::newRow("200,000 rows") << 200000 << 1;
}

// Every row of a synthetic table compared with what mdb-export shows.
void TestJet4Writer::large_tables_over_many_pages()
{
    QFETCH(int, rows);
    QFETCH(int, map_type);

    const QString file = fixture(QStringLiteral("large.mdb"));
    SyntheticCallsOptions options;
    // The seed differs from the default of 1. The rows expected below are built from the same
    // options object, as another seed would give other values.
    options.seed = 7;
    write_jet4_mdb(file, {synthetic_call_table(rows, options)});
    QCOMPARE(usage_map_type(file, options.table_name), map_type);

    const ToolResult count = run_tool(QStringLiteral("mdb-count"), {file, options.table_name});
    QCOMPARE(count.out.trimmed(), QByteArray::number(rows));
    const QList<QStringList> exported = exported_rows(file, options.table_name);
    QCOMPARE(exported.size(), rows + 1);
    for (int index = 0; index < rows; ++index) {
        // The expected row is computed again from its index, so the 200,000 rows need not be kept
        // from the time of writing.
        const Jet4Row expected = synthetic_call_record(index, options);
        QStringList shown;
        for (const Jet4Value& value : expected)
            shown << exported_text(value);
        // The plain comparison comes first, so the message is built only for a row that differs
        // and the first such row ends the test. The two joined texts go into one arg() call, which
        // keeps a percent sign in the data from being taken as a place marker.
        if (exported[index + 1] != shown)
            QFAIL(qPrintable(QStringLiteral("row %1: %2 instead of %3")
                                 .arg(index)
                                 .arg(exported[index + 1].join(u','), shown.join(u','))));
    }
}

void TestJet4Writer::refuses_what_the_format_cannot_hold_data()
{
    QTest::addColumn<Jet4Type>("type");
    QTest::addColumn<Jet4Value>("value");
    // One column is enough for a value that is refused by itself. A higher number tests a row
    // whose cells are all valid but do not fit together.
    QTest::addColumn<int>("columns"); // the value goes into this many columns of the type

    using T = Jet4Type;
    QTest::newRow("text too long") << T::Text << Jet4Value(QString(256, u'x')) << 1;
    QTest::newRow("byte negative") << T::Byte << Jet4Value(std::int64_t(-1)) << 1;
    QTest::newRow("integer too big") << T::Integer << Jet4Value(std::int64_t(32768)) << 1;
    QTest::newRow("long too small") << T::Long << Jet4Value(std::int64_t(-2147483649LL)) << 1;
    // This and the next three cases give a value that could be converted, such as the text "1" for
    // a number. The writer has to refuse the wrong alternative and not convert it.
    QTest::newRow("long given text") << T::Long << Jet4Value(QStringLiteral("1")) << 1;
    QTest::newRow("text given number") << T::Text << Jet4Value(std::int64_t(1)) << 1;
    QTest::newRow("currency given double") << T::Currency << Jet4Value(1.5) << 1;
    QTest::newRow("date given double") << T::DateTime << Jet4Value(1.5) << 1;
    QTest::newRow("yes/no null") << T::YesNo << Jet4Value() << 1;
    // The column has the default scale of 0, so a single decimal is already too many. The next
    // case has 19 digits against the default precision of 18.
    QTest::newRow("decimal beyond its scale")
        << T::Decimal << Jet4Value(QStringLiteral("1.5")) << 1;
    QTest::newRow("decimal of 19 digits")
        << T::Decimal << Jet4Value(QStringLiteral("1234567890123456789")) << 1;
    QTest::newRow("decimal given number") << T::Decimal << Jet4Value(std::int64_t(1)) << 1;
    // 255 euro signs take 510 bytes, which one column can hold. Nine of them need 4590 bytes, more
    // than a page of 4096.
    QTest::newRow("row wider than a page") << T::Text << Jet4Value(QString(255, u'€')) << 9;
}

void TestJet4Writer::refuses_what_the_format_cannot_hold()
{
    QFETCH(Jet4Type, type);
    QFETCH(Jet4Value, value);
    QFETCH(int, columns);
    const QString file = fixture(QStringLiteral("refused.mdb"));
    // The parentheses select the vector constructor that makes the given number of copies of the
    // value, so the row has as many cells as the loop below adds columns.
    Jet4Table table{QStringLiteral("T"), {}, {Jet4Row(columns, value)}, {}};
    // The columns get different names, so the refusal cannot come from the check for duplicates.
    for (int i = 0; i < columns; ++i)
        table.columns.push_back({QStringLiteral("C%1").arg(i), type});
    QVERIFY_THROWS_EXCEPTION(Error, write_jet4_mdb(file, {table}));
    // A refused write must not leave a file behind, not even a partial one. The check needs a file
    // name that no other test writes, so refused.mdb must not be used elsewhere.
    QVERIFY(!QFile::exists(file));
}

void TestJet4Writer::refuses_duplicate_names_and_an_unwritable_path()
{
    // This table is valid by itself, and each case below changes one thing about it or its path,
    // so the error can be put down to that change.
    const Jet4Table table{QStringLiteral("Dados"), {{QStringLiteral("C"), Jet4Type::Long}}, {}, {}};
    Jet4Table same_column = table;
    // The name differs from the first column's "C" only in case, and the type differs too, so the
    // check has to ignore case and look at the name alone.
    same_column.columns.push_back({QStringLiteral("c"), Jet4Type::Text});
    Jet4Table catalog_name = table;
    // The catalog is itself a table named MSysObjects, so a user table may not take that name in
    // any mix of case.
    catalog_name.name = QStringLiteral("MSYSOBJECTS");
    const QString file = fixture(QStringLiteral("names.mdb"));
    QVERIFY_THROWS_EXCEPTION(Error, write_jet4_mdb(file, {table, table}));
    QVERIFY_THROWS_EXCEPTION(Error, write_jet4_mdb(file, {same_column}));
    QVERIFY_THROWS_EXCEPTION(Error, write_jet4_mdb(file, {catalog_name}));
    // The parent folder does not exist. The writer is expected to raise Error for it and not to
    // create the folder.
    QVERIFY_THROWS_EXCEPTION(
        Error, write_jet4_mdb(fixture(QStringLiteral("no such folder/x.mdb")), {table}));
}

void TestJet4Writer::currency_from_text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    // For refused texts this column is not compared, and its 0 is just a filler.
    QTest::addColumn<qint64>("ten_thousandths");

    QTest::newRow("whole") << "5" << true << qint64(50000);
    QTest::newRow("two decimals") << "12.34" << true << qint64(123400);
    QTest::newRow("four decimals") << "-0.0001" << true << qint64(-1);
    QTest::newRow("zero") << "0.0000" << true << qint64(0);
    QTest::newRow("comma") << "1,5" << false << qint64(0);
    QTest::newRow("five decimals") << "1.23456" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("sign alone") << "-" << false << qint64(0);
    QTest::newRow("no whole part") << ".5" << false << qint64(0);
    QTest::newRow("trailing point") << "5." << false << qint64(0);
    // The amount is the largest 64-bit integer, 9223372036854775807, with the point four digits
    // from the right.
    QTest::newRow("highest currency value")
        << "922337203685477.5807" << true << std::numeric_limits<qint64>::max();
    // The lowest amount is one unit further from zero than the highest, so its digits without the
    // sign do not fit a positive 64-bit integer. This case catches a conversion that reads the
    // digits first and negates them afterwards.
    QTest::newRow("lowest currency value")
        << "-922337203685477.5808" << true << std::numeric_limits<qint64>::min();
    QTest::newRow("one unit too high") << "922337203685477.5808" << false << qint64(0);
    // Here the whole part alone is too large: times 10000 it is 9223372036854780000, which is
    // above the limit even with no decimals given.
    QTest::newRow("too large") << "922337203685478" << false << qint64(0);
}

void TestJet4Writer::currency_from_text()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(qint64, ten_thousandths);
    // A string_view does not own its characters, so the converted bytes are held in a variable
    // that lives until both kinds of check are done.
    const QByteArray latin = text.toLatin1();
    const std::string_view view(latin.constData(), latin.size());
    // The cast gives both sides the type qint64. std::int64_t can be a different type of the same
    // size, and QCOMPARE wants the two types to be equal.
    if (accepted)
        QCOMPARE(qint64(jet4_currency(view).ten_thousandths), ten_thousandths);
    else
        QVERIFY_THROWS_EXCEPTION(Error, jet4_currency(view));
}

// The tests run programs and read files but show no window, so a main function without the GUI
// lets them run where there is no display.
QTEST_GUILESS_MAIN(TestJet4Writer)
#include "test_jet4_writer.moc"
