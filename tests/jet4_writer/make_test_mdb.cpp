// make_test_mdb: writes a .mdb file holding one table of synthetic call records, for the
// benchmark and the demo. Prints how long the writing took and the file's size.

#include "database/error.h"
#include "jet4_writer/synthetic_calls.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <charconv>

using namespace quorvel;

// The exit code is 2 for a command line that cannot be used, 1 when the writer raises Error and 0
// when the file was written. All arguments are checked before the writer runs, so a mistyped
// option leaves an existing file at that path as it was.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("make_test_mdb"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a Jet 4 .mdb file with one table of synthetic call records."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The .mdb file to write."));
    parser.addPositionalArgument(QStringLiteral("rows"), QStringLiteral("How many records."));
    // The fallback names come from a default-built options struct, so the help text and the
    // generator cannot drift apart when a default column name changes.
    const SyntheticCallsOptions defaults;
    // The third argument makes the option take a value, and the fallback is what parser.value()
    // gives when the option is absent. That is why the names are copied further down without
    // asking isSet first.
    auto name_option = [](const char* name, const QString& what, const QString& fallback) {
        return QCommandLineOption(QString::fromLatin1(name), what, QStringLiteral("name"),
                                  fallback);
    };
    const QCommandLineOption table =
        name_option("table", QStringLiteral("Table name."), defaults.table_name);
    const QCommandLineOption numero_b =
        name_option("numero-b", QStringLiteral("Called number column."), defaults.numero_b);
    const QCommandLineOption ramal =
        name_option("ramal", QStringLiteral("Extension column."), defaults.ramal);
    const QCommandLineOption data =
        name_option("data", QStringLiteral("Date column."), defaults.data);
    const QCommandLineOption hora =
        name_option("hora", QStringLiteral("Time column."), defaults.hora);
    const QCommandLineOption duracao =
        name_option("duracao", QStringLiteral("Duration column."), defaults.duracao);
    const QCommandLineOption custo =
        name_option("custo", QStringLiteral("Cost column."), defaults.custo);
    const QCommandLineOption hora_text(QStringLiteral("hora-text"),
                                       QStringLiteral("Time as Text \"hh:mm:ss\"."));
    const QCommandLineOption custo_double(QStringLiteral("custo-double"),
                                          QStringLiteral("Cost as Double, not Currency."));
    const QCommandLineOption ramais(
        QStringLiteral("ramais"),
        QStringLiteral("Extensions to pick from, separated by commas (default 2000 to 2799)."),
        QStringLiteral("list"));
    const QCommandLineOption no_nulls(QStringLiteral("no-nulls"),
                                      QStringLiteral("No null or empty values at all."));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the values."),
                                  QStringLiteral("number"), QStringLiteral("1"));
    parser.addOptions({table, numero_b, ramal, data, hora, duracao, custo, hora_text, custo_double,
                       ramais, no_nulls, seed});
    // process() ends the program by itself for --help and for an unknown option, so the code below
    // sees only options that the parser knows.
    parser.process(app);

    QTextStream err(stderr);
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() != 2) {
        err << parser.helpText();
        return 2;
    }
    const QByteArray rows_text = arguments[1].toLatin1();
    const QByteArray seed_text = parser.value(seed).toLatin1();
    std::uint64_t rows = 0;
    SyntheticCallsOptions options;
    const auto rows_read = std::from_chars(rows_text.begin(), rows_text.end(), rows);
    const auto seed_read = std::from_chars(seed_text.begin(), seed_text.end(), options.seed);
    // from_chars stops at the first character it cannot use and still reports success, so "12x"
    // reads as 12 and only the end pointer gives it away. Empty text, a minus sign and a number
    // above 64 bits are refused through ec.
    if (rows_read.ec != std::errc{} || rows_read.ptr != rows_text.end() ||
        seed_read.ec != std::errc{} || seed_read.ptr != seed_text.end()) {
        err << "rows and --seed must be whole numbers\n";
        return 2;
    }
    options.table_name = parser.value(table);
    options.numero_b = parser.value(numero_b);
    options.ramal = parser.value(ramal);
    options.data = parser.value(data);
    options.hora = parser.value(hora);
    options.duracao = parser.value(duracao);
    options.custo = parser.value(custo);
    options.hora_as_text = parser.isSet(hora_text);
    options.custo_as_double = parser.isSet(custo_double);
    options.nulls = !parser.isSet(no_nulls);
    // Without --ramais the list stays empty, which tells the record builder to draw from 2000 to
    // 2799.
    if (parser.isSet(ramais)) {
        options.ramais = parser.value(ramais).split(QLatin1Char(','));
        // split() keeps empty parts: "2000,,2001" gives three entries with an empty one in the
        // middle. Refusing it here keeps empty extensions out of a file that may have been asked
        // for with --no-nulls.
        if (options.ramais.contains(QString())) {
            err << "--ramais needs extensions separated by single commas\n";
            return 2;
        }
    }

    try {
        QElapsedTimer timer;
        timer.start();
        // The table carries a generator, not finished rows, so the measured time covers making the
        // records as well as writing them.
        write_jet4_mdb(arguments[0], {synthetic_call_table(rows, options)});
        const double seconds = timer.nsecsElapsed() / 1e9;
        QTextStream(stdout) << "wrote " << rows << " rows to " << arguments[0] << " in "
                            << QString::number(seconds, 'f', 2) << " s, "
                            << QFileInfo(arguments[0]).size() << " bytes\n";
    } catch (const Error& error) {
        err << error.description() << "\n";
        return 1;
    }
    return 0;
}
