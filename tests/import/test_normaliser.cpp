/*
 * Table-driven Qt tests for turning raw source values into normalised call records. Four functions
 * are exercised: normaliza_data_hora for the date and time text, normaliza_registro for a whole
 * row, converte_hh_mi_ss for durations as seconds, and divisor_duracao for the divisor to hours.
 * Each test method takes its cases from the _data method of the same name, and the record tests
 * wrap a row in a one-row Recordset and pass it on with fixed column names. Success tests compare
 * exact text or numbers, while failure tests require an Error whose description names the
 * offending value or column.
 */
#include "database/error.h"
#include "import/normaliser.h"

#include <QTest>
#include <vector>

using namespace quorvel;

using Row = std::vector<Value>;
// QTest::addColumn and QFETCH need Row known to the meta-type system. The macro specialises a
// global template, so it has to stay outside any namespace and before the first use of Row as a
// column type.
Q_DECLARE_METATYPE(Row)

namespace {

// A source result holding the one given row.
Recordset one_row(const Row& row)
{
    // The lambda captures its own copies of the row and of this flag, so the Recordset does not
    // depend on the caller's row staying alive. It must be mutable because the flag changes
    // between calls: the first call delivers the row and returns true, later calls return false
    // and leave the output alone.
    bool fetched = false;
    return Recordset([row, fetched](std::vector<Value>& out) mutable {
        if (fetched)
            return false;
        out = row;
        fetched = true;
        return true;
    });
}

// Builds the settings shared by the record tests, with only the duration format and the decimal
// separator varying. Fields not set here keep their defaults, which is why record_errors can
// expect a null extension or time to fail for want of a substitute.
parametros_importacao params(int formato_duracao, int separador_decimal)
{
    // The column names are listed in the same order as the values of a Row: number, extension,
    // date, time, duration, cost. The rows carry no names, so a new column or a changed order must
    // be matched in every Row built here.
    parametros_importacao p;
    p.coluna_numero_b = QStringLiteral("NumeroB");
    p.coluna_ramal = QStringLiteral("Ramal");
    p.coluna_data_inicio = QStringLiteral("Data");
    p.coluna_hora_inicio = QStringLiteral("Hora");
    p.coluna_duracao = QStringLiteral("Duracao");
    // The closing bracket inside the name is deliberate test input: record_errors expects it
    // unchanged inside the outer brackets, as "[Custo]1]".
    p.coluna_custo = QStringLiteral("Custo]1");
    p.formato_duracao = formato_duracao;
    p.separador_decimal = separador_decimal;
    return p;
}

// Decodes as UTF-8 and returns the string as a Value, so a row literal can mix text with the other
// value types.
Value text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A row whose other values are plain and valid.
Row row_with(int position, Value value)
{
    // Six values, so position must be 0 to 5; the subscript below does no range check. Since the
    // other five are valid, an error can be put down to the replaced value alone.
    Row row{text("41334133"), text("2201"), text("05/01/2006"),
            text("14:05:09"), text("90"),   text("1.50")};
    row[position] = std::move(value);
    return row;
}

} // namespace

// Qt Test runs the private slots as tests and pairs each one with its _data slot by name, calling
// it once for each row added there. Renaming one of a pair without the other breaks that link, and
// a method declared outside the slots section is not run.
class TestNormaliser : public QObject
{
    Q_OBJECT

private slots:
    void date_and_time_data();
    void date_and_time();
    void bad_dates_data();
    void bad_dates();
    void record_data();
    void record();
    void record_errors_data();
    void record_errors();
    void hh_mi_ss_data();
    void hh_mi_ss();
    void hh_mi_ss_errors_data();
    void hh_mi_ss_errors();
    void duration_divisor_data();
    void duration_divisor();
};

void TestNormaliser::date_and_time_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("hora");
    QTest::addColumn<QString>("expected");

    QTest::newRow("short parts padded") << "5/1/2006"
                                        << "14:05:09"
                                        << "05/01/2006 140509";
    QTest::newRow("already padded") << "05/01/2006"
                                    << "000000"
                                    << "05/01/2006 000000";
    // The blank between date and time is kept when the time is empty, so the expected text ends in
    // a space.
    QTest::newRow("empty time leaves the blank") << "15/11/2006"
                                                 << ""
                                                 << "15/11/2006 ";
    QTest::newRow("two-digit year stays") << "1/12/06"
                                          << ""
                                          << "01/12/06 ";
    QTest::newRow("one-digit hour padded") << "05/01/2006"
                                           << "9:05:00"
                                           << "05/01/2006 090500";
    // Dropping the colons from "12:5:00" leaves "12500", five digits that get no zero. "9:05:00"
    // also leaves five but becomes "090500", so the digit count alone does not decide the padding.
    QTest::newRow("two-digit hour with a one-digit minute stays") << "05/01/2006"
                                                                  << "12:5:00"
                                                                  << "05/01/2006 12500";
    QTest::newRow("ten needs no zero") << "10/10/2006"
                                       << "14:05:09"
                                       << "10/10/2006 140509";
    QTest::newRow("six digits stay") << "05/01/2006"
                                     << "235959"
                                     << "05/01/2006 235959";
    // Only the first three date parts count, so "xx" is not even checked as a number. The time
    // "1:2" becomes "12", with no zero for its one-digit hour.
    QTest::newRow("further parts ignored") << "05/01/2006/xx"
                                           << "1:2"
                                           << "05/01/2006 12";
    // The expected text is what results from dropping one leading zero and then adding one for
    // values under ten: "005" becomes "05" and then "005", while "0012" becomes "012" and stays,
    // because 12 needs no zero.
    QTest::newRow("double zero loses one") << "005/0012/2006"
                                           << ""
                                           << "005/012/2006 ";
    // "000012" loses one zero to give "00012", and its first four characters are "0001". No zero
    // is added, as the whole part is worth 12.
    QTest::newRow("long part cut to four after the zero") << "000012/1/2006"
                                                          << ""
                                                          << "0001/01/2006 ";
    QTest::newRow("leap day") << "29/2/2008"
                              << ""
                              << "29/02/2008 ";
    // The year is padded like the day and month, so year 1 comes out as "01" and not as four
    // digits.
    QTest::newRow("first day of year 1") << "1/1/1"
                                         << ""
                                         << "01/01/01 ";
    QTest::newRow("largest year") << "31/12/9999"
                                  << "235959"
                                  << "31/12/9999 235959";
}

void TestNormaliser::date_and_time()
{
    QFETCH(QString, data);
    QFETCH(QString, hora);
    QFETCH(QString, expected);
    // Declared outside the try block so the comparison runs after it; an unexpected Error is
    // reported with its own description.
    QString actual;
    try {
        actual = normaliza_data_hora(data, hora);
    } catch (const Error& error) {
        QFAIL(qPrintable(error.description()));
    }
    QCOMPARE(actual, expected);
}

void TestNormaliser::bad_dates_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("why"); // how the description ends, when it matters

    QTest::newRow("two parts") << "05/01"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("date with a time of day") << "05/01/2006 14:05:09"
                                             << "";
    QTest::newRow("not a number") << "xx/01/2006"
                                  << "";
    QTest::newRow("empty part") << "05//2006"
                                << "";
    // 32768 and -32769 lie just outside the signed 16-bit range of -32768 to 32767. The ending of
    // the message is left open for these rows.
    QTest::newRow("year beyond 16 bits") << "05/01/32768"
                                         << "";
    QTest::newRow("day below 16 bits") << "-32769/01/2006"
                                       << "";
    QTest::newRow("fraction") << "30.5/01/2006"
                              << "";
    // Days that both billing databases would not read the same way, or not at all.
    QTest::newRow("zero day") << "0/1/2006"
                              << "o mês 1 de 2006 não tem o dia 0.";
    // Day, month and year are all out of range here, and the expected message is about the year,
    // so the year has to be checked first.
    QTest::newRow("all zeros") << "00/00/0000"
                               << "o ano 0 está fora do intervalo de 1 a 9999.";
    QTest::newRow("no 31 February") << "31/02/2006"
                                    << "o mês 2 de 2006 não tem o dia 31.";
    QTest::newRow("no 29 February") << "29/02/2007"
                                    << "o mês 2 de 2007 não tem o dia 29.";
    QTest::newRow("month 13") << "01/13/2006"
                              << "o mês 13 não existe.";
    // 10000 and -2006 both fit in 16 bits, so they must be caught by the 1 to 9999 range and
    // reported with that message.
    QTest::newRow("year past 9999") << "31/12/10000"
                                    << "o ano 10000 está fora do intervalo de 1 a 9999.";
    QTest::newRow("negative year") << "05/01/-2006"
                                   << "o ano -2006 está fora do intervalo de 1 a 9999.";
}

void TestNormaliser::bad_dates()
{
    QFETCH(QString, data);
    QFETCH(QString, why);
    try {
        normaliza_data_hora(data, QStringLiteral("140509"));
        // QFAIL records the failure and leaves the method, so a bad date that is accepted cannot
        // pass unnoticed.
        QFAIL("no error raised");
    } catch (const Error& error) {
        // An empty "why" matches any ending, so those rows check only the opening, which must
        // quote the date as it was given.
        QVERIFY2(error.description().startsWith("A data \"" + data + "\" é inválida: ") &&
                     error.description().endsWith(why),
                 qPrintable(error.description()));
    }
}

void TestNormaliser::record_data()
{
    QTest::addColumn<Row>("row");
    QTest::addColumn<int>("formato_duracao");
    QTest::addColumn<int>("separador_decimal");
    QTest::addColumn<QStringList>("expected"); // numero_b, ramal, data_hora_inicio, duracao, custo

    // Fixes the date and time so each case shows only the values it varies. The expected lambda
    // below holds the matching "05/01/2006 140509"; the two must change together.
    const auto row = [](const char* numero_b, const char* ramal, const char* duracao,
                        const char* custo) {
        return Row{text(numero_b),   text(ramal),   text("5/1/2006"),
                   text("14:05:09"), text(duracao), text(custo)};
    };
    const auto expected = [](const char* numero_b, const char* ramal, const char* duracao,
                             const char* custo) {
        return QStringList{QString::fromUtf8(numero_b), QString::fromUtf8(ramal),
                           QStringLiteral("05/01/2006 140509"), QString::fromUtf8(duracao),
                           QString::fromUtf8(custo)};
    };

    // One Date/Time column named for both the start date and the start time.
    const Value stamp = DateTime{QDate(2006, 1, 5), QTime(14, 5, 9)};
    // The same value sits in both the date and the time position: the date must come from one
    // reading and the time of day from the other.
    QTest::newRow("date and time from one value")
        << Row{text("41334133"), text("2201"), stamp, stamp, text("90"), text("1.50")} << 0 << 1
        << expected("4133", "2201", "90", "1.50");
    // A time of exactly midnight must still come out as "000000" and not be dropped. The expected
    // list is written in full because the lambda's time is fixed at 140509.
    const Value midnight = DateTime{QDate(2006, 1, 5), QTime(0, 0)};
    Row at_midnight{text("41334133"), text("2201"), midnight, midnight, text("90"), text("1.50")};
    QTest::newRow("midnight from one value")
        << at_midnight << 0 << 1 << QStringList{"4133", "2201", "05/01/2006 000000", "90", "1.50"};
    // The number arrives doubled and the first half is kept: "41334133" has eight characters, so
    // four remain.
    QTest::newRow("number written twice") << row("41334133", "2201", "90", "1.50") << 0 << 1
                                          << expected("4133", "2201", "90", "1.50");
    // Half of "NULO" is "NU", which is expected back as "NULO". "NULO " has five characters, and
    // 2.5 rounds to the even 2, again giving "NU". A real number "NU" ends the same way.
    QTest::newRow("null number") << row("NULO", "2201", "90", "1.50") << 0 << 1
                                 << expected("NULO", "2201", "90", "1.50");
    QTest::newRow("empty number") << row("NULO ", "2201", "90", "1.50") << 0 << 1
                                  << expected("NULO", "2201", "90", "1.50");
    QTest::newRow("number NU") << row("NUNU", "2201", "90", "1.50") << 0 << 1
                               << expected("NULO", "2201", "90", "1.50");
    QTest::newRow("number NULO") << row("NULONULO", "2201", "90", "1.50") << 0 << 1
                                 << expected("NULO", "2201", "90", "1.50");
    // Half of seven is 3.5, which rounds to the even 4, so "1234" is kept. Together with the
    // five-character case, which rounds 2.5 down to 2, this pins rounding to even rather than
    // always up or down.
    QTest::newRow("odd length rounds half to even")
        << row("1234567", "2201", "90", "1.50") << 0 << 1 << expected("1234", "2201", "90", "1.50");
    // Blanks inside the extension go as well as those at its ends.
    QTest::newRow("blanks in the extension") << row("41334133", " 22 01 ", "90", "1.50") << 0 << 1
                                             << expected("4133", "2201", "90", "1.50");
    QTest::newRow("null extension") << row("41334133", "NULO", "90", "1.50") << 0 << 1
                                    << expected("4133", "NULO", "90", "1.50");
    QTest::newRow("empty duration in minutes")
        << row("41334133", "2201", "", "1.50") << 1 << 1 << expected("4133", "2201", "0", "1.50");
    QTest::newRow("duration with comma") << row("41334133", "2201", "1,5", "1.50") << 1 << 1
                                         << expected("4133", "2201", "1.5", "1.50");
    QTest::newRow("duration not a number is kept") << row("41334133", "2201", "abc", "1.50") << 0
                                                   << 1 << expected("4133", "2201", "abc", "1.50");
    // Normalising a record does not convert this format; converte_hh_mi_ss does that separately.
    QTest::newRow("HH:MI:SS left for the insert")
        << row("41334133", "2201", "01:30:15", "1.50") << 2 << 1
        << expected("4133", "2201", "01:30:15", "1.50");
    // Separator 0 turns points into commas, the thousands point included, so "1.234,50" becomes
    // "1,234,50". The currency sign and the blank after it are removed.
    QTest::newRow("thousands under comma") << row("41334133", "2201", "90", "R$ 1.234,50") << 0 << 0
                                           << expected("4133", "2201", "90", "1,234,50");
    QTest::newRow("cost under point") << row("41334133", "2201", "90", "R$ 12,50") << 0 << 1
                                      << expected("4133", "2201", "90", "12.50");
    QTest::newRow("cost under comma") << row("41334133", "2201", "90", "R$ 12,50") << 0 << 0
                                      << expected("4133", "2201", "90", "12,50");
    // The tab survives because only spaces are trimmed, and the space after it is still removed.
    QTest::newRow("only blanks trimmed from the cost")
        << row("41334133", "2201", "90", "  7\t ") << 0 << 1
        << expected("4133", "2201", "90", "7\t");

    // Values in the source's own types, read as text by the reading rules.
    QTest::newRow("source types") << Row{text("41334133"),
                                         qint64(2201),
                                         DateTime{QDate(2006, 1, 5), QTime(0, 0)},
                                         DateTime{std::nullopt, QTime(14, 5, 9)},
                                         1.5,
                                         Decimal{QStringLiteral("12.5")}}
                                  << 1 << 0 << expected("4133", "2201", "1.5", "12,5");
    // The row holds the substitute texts itself, since params sets none. They must pass through as
    // ordinary values.
    QTest::newRow("substitutes for null date and time")
        << Row{text("41334133"), text("2201"), text("5/1/2006"),
               text("000000"),   text("0"),    text("0")}
        << 0 << 1 << QStringList{"4133", "2201", "05/01/2006 000000", "0", "0"};
}

void TestNormaliser::record()
{
    QFETCH(Row, row);
    QFETCH(int, formato_duracao);
    QFETCH(int, separador_decimal);
    QFETCH(QStringList, expected);

    registro_normalizado registro;
    try {
        registro = normaliza_registro(one_row(row), params(formato_duracao, separador_decimal));
    } catch (const Error& error) {
        QFAIL(qPrintable(error.description()));
    }
    // The order must match the expected lists, since the comparison is by position.
    const QStringList actual{registro.numero_b, registro.ramal, registro.data_hora_inicio,
                             registro.duracao, registro.custo};
    QCOMPARE(actual, expected);
}

void TestNormaliser::record_errors_data()
{
    QTest::addColumn<Row>("row");
    QTest::addColumn<QString>("named"); // what the description must name

    QTest::newRow("null cost") << row_with(5, Null{}) << "[Custo]1]";
    // An empty date counts as missing rather than malformed: the message must name both the column
    // and the settings field that could have supplied a replacement.
    QTest::newRow("empty date, empty field for null dates")
        << row_with(2, text(""))
        << "na coluna \"Data\", e o campo de \"Ligações com data de início nula\" está vazio";
    QTest::newRow("date text with a time of day")
        << row_with(2, text("05/01/2006 14:05:09")) << "\"05/01/2006 14:05:09\"";
    QTest::newRow("null extension without substitute") << row_with(1, Null{}) << "[Ramal]";
    QTest::newRow("null time without substitute") << row_with(3, Null{}) << "[Hora]";
}

void TestNormaliser::record_errors()
{
    QFETCH(Row, row);
    QFETCH(QString, named);
    try {
        // Format 0 and separator 1 are the plain settings also used by successful record cases, so
        // the changed value is what should raise the error.
        normaliza_registro(one_row(row), params(0, 1));
        QFAIL("no error raised");
    } catch (const Error& error) {
        QVERIFY2(error.description().contains(named), qPrintable(error.description()));
    }
}

void TestNormaliser::hh_mi_ss_data()
{
    QTest::addColumn<QString>("duracao");
    QTest::addColumn<qint32>("seconds");

    QTest::newRow("hour and a half") << "01:30:15" << 5415;
    // A bare "0" is accepted without colons, whereas "90" and " 0" are expected to fail in
    // hh_mi_ss_errors.
    QTest::newRow("zero stays zero") << "0" << 0;
    QTest::newRow("zero written out") << "0:00:00" << 0;
    // 9 * 3600 + 6 * 60 + 7 is 32767, the largest signed 16-bit value. The next row goes one past
    // it to show that the result needs the wider type.
    QTest::newRow("16-bit limit") << "9:06:07" << 32767;
    QTest::newRow("one second past 16 bits") << "9:06:08" << 32768;
    QTest::newRow("ten hours") << "10:00:00" << 36000;
    // Only the first three parts count: 3600 + 120 + 3 gives 3723, and the "04" is ignored.
    QTest::newRow("further parts ignored") << "1:02:03:04" << 3723;
    QTest::newRow("unpadded parts") << "1:2:3" << 3723;
    // 596523 * 3600 is 2147482800, and 14 minutes 7 seconds add 847, which gives exactly the
    // 32-bit maximum of 2147483647.
    QTest::newRow("32-bit limit") << "596523:14:07" << 2147483647;
}

void TestNormaliser::hh_mi_ss()
{
    QFETCH(QString, duracao);
    QFETCH(qint32, seconds);
    qint32 actual = 0;
    try {
        actual = converte_hh_mi_ss(duracao);
    } catch (const Error& error) {
        QFAIL(qPrintable(error.description()));
    }
    QCOMPARE(actual, seconds);
}

void TestNormaliser::hh_mi_ss_errors_data()
{
    QTest::addColumn<QString>("duracao");

    QTest::newRow("one colon") << "01:30";
    QTest::newRow("no colon") << "90";
    QTest::newRow("empty") << "";
    QTest::newRow("zero with a blank") << " 0";
    QTest::newRow("not a number") << "aa:00:00";
    QTest::newRow("empty part") << "1::00";
    QTest::newRow("fraction") << "0:00:30.5";
    // The overflow rows fail at different steps: here the sum is one too large, then 596524 * 3600
    // and 35791395 * 60 exceed the limit as products, and in the last row the seconds part itself
    // does not fit.
    QTest::newRow("total past 32 bits") << "596523:14:08";
    QTest::newRow("hours past 32 bits") << "596524:00:00";
    QTest::newRow("minutes past 32 bits") << "0:35791395:00";
    QTest::newRow("part past 32 bits") << "0:00:2147483648";
}

void TestNormaliser::hh_mi_ss_errors()
{
    QFETCH(QString, duracao);
    try {
        converte_hh_mi_ss(duracao);
        QFAIL("no error raised");
    } catch (const Error& error) {
        // The quotes are part of the match, so the message must cite the input exactly, blank
        // included; for the empty input it must contain two adjacent quotes.
        QVERIFY2(error.description().contains(QLatin1Char('"') + duracao + QLatin1Char('"')),
                 qPrintable(error.description()));
    }
}

// Seconds and HH:MI:SS (converted to seconds) divide by 3600 to give hours, minutes by 60.
void TestNormaliser::duration_divisor_data()
{
    QTest::addColumn<int>("formato_duracao");
    QTest::addColumn<int>("divisor");
    // For example, 5400 seconds divided by 3600 and 90 minutes divided by 60 both give 1.5 hours.
    QTest::newRow("seconds") << 0 << 3600;
    QTest::newRow("minutes") << 1 << 60;
    QTest::newRow("HH:MI:SS") << 2 << 3600;
}

void TestNormaliser::duration_divisor()
{
    QFETCH(int, formato_duracao);
    QFETCH(int, divisor);
    QCOMPARE(divisor_duracao(formato_duracao), divisor);
}

// Provides a main function with a core application only, so no display is needed. The moc include
// after it is required because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestNormaliser)
#include "test_normaliser.moc"
