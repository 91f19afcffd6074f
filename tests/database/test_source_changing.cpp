// A source file changed while a statement reads it: one of the statement's reads is held
// (fanotify, see held_reads.h) while the test rewrites the file in place or renames another
// file over it, so the change falls inside the statement, after its first check of the file.

#include "database/source_fixture.h"
#include "support/held_reads.h"

#include <cstdio>
#include <unistd.h>

using quorvel::test::HeldReads;

namespace {

const QString changed_file =
    QStringLiteral("foi regravado, substituído ou removido durante a importação, e o que se leu "
                   "dele já não é um arquivo só. Importe-o de novo quando ninguém mais o estiver "
                   "gravando.");

// The statements of a run on the fixture's call table.
SourceQuery statement_named(const QString& name)
{
    if (name == QLatin1String("count"))
        return SourceCount{QStringLiteral("Chamadas")};
    if (name == QLatin1String("extreme"))
        return SourceExtreme{QStringLiteral("Chamadas"), QStringLiteral("Data"), true};
    return records_of(QStringLiteral("Chamadas"), QStringLiteral("Ramal"));
}

// Every value of a statement's result as one text.
QString result_text(Recordset result, int columns)
{
    QStringList values;
    for (; !result.eof(); result.move_next())
        for (int i = 0; i < columns; ++i)
            values << text_of(result.value(i));
    return values.join(QLatin1Char('|'));
}

int columns_of(const QString& statement)
{
    return statement == QLatin1String("records") ? 6 : 1;
}

} // namespace

class TestSourceChanging : public QObject, public SourceFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString why_not = HeldReads::unavailable();
        if (!why_not.isEmpty())
            QSKIP(qPrintable(why_not));
        write_fixture();
    }

    void statement_while_the_file_changes_data();
    void statement_while_the_file_changes();

private:
    // Renames a file of other call records over the path: whoever has it open goes on
    // reading the old file, intact.
    void replace(const QString& file) const
    {
        const QString other = path("outro.mdb");
        write_jet4_mdb(
            other,
            {Jet4Table{QStringLiteral("Chamadas"), call_columns, {call_rows().front()}, {}}});
        if (std::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()))
            throw std::runtime_error("rename failed");
    }
};

void TestSourceChanging::statement_while_the_file_changes_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("table_read_before"); // else the held read is our own page check's
    QTest::addColumn<QString>("change");         // "none", "emptied" or "replaced"
    for (const char* statement : {"count", "extreme", "records"})
        for (const bool before : {false, true})
            for (const char* change : {"none", "emptied", "replaced"})
                QTest::addRow("%s, %s, %s", statement,
                              before ? "table read before" : "first on the table", change)
                    << QString::fromLatin1(statement) << before << QString::fromLatin1(change);
}

// Emptied: the held read and every read after it find nothing, so the statement itself fails,
// and the message must name the change, not damage. Replaced: the statement reads the old file
// to its end and succeeds, and only the check after it can tell.
void TestSourceChanging::statement_while_the_file_changes()
{
    QFETCH(QString, statement);
    QFETCH(bool, table_read_before);
    QFETCH(QString, change);
    const SourceQuery query = statement_named(statement);
    const QString file = written("mudando.mdb", fixture_bytes());
    QString intact;
    {
        SourceConnection connection;
        connection.open(file);
        intact = result_text(connection.execute(query), columns_of(statement));
    }

    HeldReads reads(file); // before the file is opened: the kernel asks only about those after
    SourceConnection connection;
    connection.open(file);
    if (table_read_before)
        connection.execute(SourceCount{QStringLiteral("Chamadas")});
    reads.hold(1, [&] {
        if (change == QLatin1String("emptied")) {
            if (::truncate(QFile::encodeName(file).constData(), 0) != 0)
                throw std::runtime_error("truncate failed");
        } else if (change == QLatin1String("replaced")) {
            replace(file);
        }
    });
    QString outcome;
    try {
        outcome = result_text(connection.execute(query), columns_of(statement));
    } catch (const Error& error) {
        outcome = error.description();
        QCOMPARE(error.statement(), access_sql(query));
    }
    QVERIFY2(reads.held(), "the statement read nothing after its first check");
    QCOMPARE(reads.failure(), QString());
    if (change == QLatin1String("none"))
        QCOMPARE(outcome, intact);
    else
        QCOMPARE(outcome, QStringLiteral("O arquivo de origem %1 %2").arg(file, changed_file));
}

QTEST_GUILESS_MAIN(TestSourceChanging)
#include "test_source_changing.moc"
