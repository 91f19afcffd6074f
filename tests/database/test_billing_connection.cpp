#include "database/connection.h"
#include "database/error.h"
#include "support/billing_server.h"

#include <QRandomGenerator>
#include <QTest>
#include <limits>
#include <stdexcept>

using namespace quorvel;
using test::billing_server;
using test::ScratchDatabase;

namespace {

QString text_at(const Recordset& result, int position)
{
    return as_text(result.value(position));
}

QString first_text(Connection& connection, const QString& statement,
                   const QVariantList& values = {})
{
    const Recordset result = connection.execute(statement, values);
    if (result.eof())
        throw std::runtime_error("no row");
    return text_at(result, 0);
}

void open_scratch(Connection& connection, const ScratchDatabase& database)
{
    const auto server = billing_server();
    connection.open({server.user, server.password, database.banco()});
}

QString open_failure(const QString& usuario, const QString& senha, const QString& banco)
{
    Connection connection;
    try {
        connection.open({usuario, senha, banco});
    } catch (const Error& error) {
        if (connection.state() != 0)
            return QStringLiteral("state is not 0 after a failed open");
        return error.description();
    }
    return QString();
}

} // namespace

// The billing connection against the real test PostgreSQL server, directly and through ODBC.
class TestBillingConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bound_values_reach_the_database_unchanged();
    void empty_text_is_stored_as_null();
    void result_is_forward_only();
    void result_read_after_its_connection_closed();
    void statement_text_is_prepared_once();
    void odbc_statement_is_prepared_once_and_bound();
    void values_read_by_type_data();
    void values_read_by_type();
    void pipeline_answers_in_order_data();
    void pipeline_answers_in_order();
    void pipeline_with_large_answers_does_not_stall();
    void pipeline_on_a_broken_connection();
    void same_statement_while_its_result_is_read();
    void read_result_gives_its_statement_back();
    void database_messages_data();
    void database_messages();
    void refused_addresses_data();
    void refused_addresses();
    void odbc_data_source();
    void other_database_kinds_are_refused();
    void odbc_values_with_separators_data();
    void odbc_values_with_separators();
    void postgres_dialect_runs();
    void date_time_is_exact_in_a_daylight_saving_gap();
};

void TestBillingConnection::initTestCase()
{
    try {
        billing_server();
    } catch (const std::runtime_error& missing) {
        QFAIL(missing.what());
    }
}

void TestBillingConnection::bound_values_reach_the_database_unchanged()
{
    ScratchDatabase database;
    Connection connection;
    open_scratch(connection, database);
    QCOMPARE(connection.state(), 1);
    const QString hostile = QStringLiteral("'); delete from ramais; --");
    connection.execute("insert into ramais (numero_a, GRP_CODIGO) values (?, ?)", {hostile, 77});
    const Recordset row =
        connection.execute("select numero_a, GRP_CODIGO from ramais where numero_a = ?", {hostile});
    QVERIFY(!row.eof());
    QCOMPARE(text_at(row, 0), hostile);
    QCOMPARE(as_int16(row.value(1)), qint16(77));
    QCOMPARE(database.sql("select count(*) from ramais").toInt(), 4);
    connection.close();
    QCOMPARE(connection.state(), 0);
}

void TestBillingConnection::empty_text_is_stored_as_null()
{
    ScratchDatabase database;
    Connection connection;
    open_scratch(connection, database);
    connection.execute("insert into ramais (numero_a, GRP_CODIGO) values (?, 1)", {QString("")});
    connection.execute("insert into ramais (numero_a, GRP_CODIGO) values (" +
                       connection.dialect().empty_text() + ", 2)");
    QCOMPARE(database.sql("select count(*) from ramais where numero_a is null").toInt(), 2);
    const Recordset row = connection.execute("select numero_a from ramais where GRP_CODIGO = 1");
    QVERIFY(is_null(row.value(0)));
    QVERIFY_THROWS_EXCEPTION(Error, text_at(row, 0));
}

void TestBillingConnection::result_is_forward_only()
{
    ScratchDatabase database;
    Connection connection;
    open_scratch(connection, database);
    Recordset rows = connection.execute("select numero_a from ramais order by numero_a");
    QStringList read;
    for (; !rows.eof(); rows.move_next())
        read << text_at(rows, 0);
    QCOMPARE(read, QStringList({"2200", "2202", "3000"}));
    QVERIFY_THROWS_EXCEPTION(Error, rows.value(0));

    const Recordset none = connection.execute("select numero_a from ramais where 1 = 0");
    QVERIFY(none.eof());
    const Recordset update = connection.execute("update ramais set GRP_CODIGO = 1");
    QVERIFY(update.eof());
    QCOMPARE(database.sql("select count(*) from ramais where GRP_CODIGO = 1").toInt(), 3);
}

// A result whose connection closes while rows remain: the row read stays readable, and the
// next one raises the error.
void TestBillingConnection::result_read_after_its_connection_closed()
{
    ScratchDatabase database;
    Connection connection;
    open_scratch(connection, database);
    Recordset rows = connection.execute("select numero_a from ramais order by numero_a");
    connection.close();
    QCOMPARE(text_at(rows, 0), "2200");
    try {
        rows.move_next();
        QFAIL("no error raised");
    } catch (const Error& error) {
        QCOMPARE(error.description(), "A conexão com o banco foi fechada durante a leitura.");
    }
}

void TestBillingConnection::statement_text_is_prepared_once()
{
    ScratchDatabase database;
    Connection connection;
    open_scratch(connection, database);
    for (int i = 0; i < 50; ++i)
        connection.execute("insert into ramais (numero_a, GRP_CODIGO) values (?, ?)",
                           {QString::number(5000 + i), i});
    QCOMPARE(database.sql("select count(*) from ramais").toInt(), 53);
    // This session's prepared statements: the insert and this count itself, both prepared
    // through the protocol with numbered parameters, never an SQL text holding the values.
    QCOMPARE(first_text(connection, "select count(*) from pg_prepared_statements"), "2");
    QCOMPARE(first_text(connection, "select statement from pg_prepared_statements where not "
                                    "from_sql and statement like 'insert%'"),
             "insert into ramais (numero_a, GRP_CODIGO) values ($1, $2)");
}

// Through psqlODBC, as the Oracle connection goes: one server-side statement for all the
// executions of one text, its values bound as parameters.
void TestBillingConnection::odbc_statement_is_prepared_once_and_bound()
{
    const auto server = billing_server();
    Connection connection;
    connection.open({server.user, server.password, server.odbc_dsn});
    connection.execute("create temporary table numeros (n integer, nome varchar(40))");
    for (int i = 0; i < 50; ++i)
        connection.execute("insert into numeros (n, nome) values (?, ?)",
                           {i, QStringLiteral("nome '%1'").arg(i)});
    QCOMPARE(first_text(connection, "select count(*) from numeros"), "50");
    QCOMPARE(first_text(connection, "select string_agg(statement, ' | ') from "
                                    "pg_prepared_statements where statement like 'insert%'"),
             "insert into numeros (n, nome) values ($1, $2)");
}

void TestBillingConnection::values_read_by_type_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QVariant>("bound");
    QTest::addColumn<QString>("text");

    QTest::newRow("numeric, exact")
        << "select cast(? as numeric)" << QVariant("12345678901234567890.1234567890")
        << "12345678901234567890.123456789";
    QTest::newRow("double") << "select cast(? as double precision)" << QVariant(0.1) << "0.1";
    QTest::newRow("bigint") << "select cast(? as bigint)"
                            << QVariant(std::numeric_limits<qint64>::max())
                            << "9223372036854775807";
    QTest::newRow("boolean") << "select cast(? as boolean)" << QVariant(true) << "1";
    QTest::newRow("date") << "select cast(? as date)" << QVariant(QDate(2006, 1, 5))
                          << "05/01/2006";
    QTest::newRow("timestamp") << "select cast(? as timestamp)"
                               << QVariant(QDateTime(QDate(2006, 1, 5), QTime(14, 5, 9, 500)))
                               << "05/01/2006 14:05:09";
    QTest::newRow("date before year 1, as the server writes it")
        << "select cast(? as date)" << QVariant("0001-01-01 BC") << "0001-01-01 BC";
    QTest::newRow("time alone") << "select cast(? as time)" << QVariant("14:05:09.25")
                                << "14:05:09";
    QTest::newRow("question mark in a literal") << "select '?' || ?" << QVariant("x") << "?x";
    QTest::newRow("beyond Latin-1") << "select ?" << QVariant(QString::fromUtf8("Telefônica 😀"))
                                    << QString::fromUtf8("Telefônica 😀");
}

void TestBillingConnection::values_read_by_type()
{
    QFETCH(QString, statement);
    QFETCH(QVariant, bound);
    QFETCH(QString, text);
    const auto server = billing_server();
    Connection connection;
    connection.open({server.user, server.password, test::postgres_banco(server.database)});
    QCOMPARE(first_text(connection, statement, {bound}), text);
}

void TestBillingConnection::pipeline_answers_in_order_data()
{
    QTest::addColumn<bool>("odbc");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("inserted_after_the_failure");
    QTest::newRow("pipelined") << false << 3 << 1; // a count and an insert after it
    QTest::newRow("window of one") << false << 1 << 0;
    QTest::newRow("one at a time") << false << 0 << 0;
    QTest::newRow("ODBC, one at a time whatever the window") << true << 3 << 0;
}

// Statements of one pipeline: answers in order, a failing one raises its own error, the
// statements already sent after it take effect by themselves, nothing after it is answered.
void TestBillingConnection::pipeline_answers_in_order()
{
    QFETCH(bool, odbc);
    QFETCH(int, window);
    QFETCH(int, inserted_after_the_failure);
    const auto server = billing_server();
    Connection connection;
    connection.open({server.user, server.password,
                     odbc ? server.odbc_dsn : test::postgres_banco(server.database)});
    connection.execute("create temporary table numeros (n integer primary key)");
    QStringList answers;
    QString failure;
    try {
        Pipeline pipeline(connection, window);
        for (int i = 1; i <= 10; ++i) {
            pipeline.send("select count(*) from numeros", {}, [&answers](const Recordset& count) {
                answers << "count " + text_at(count, 0);
            });
            pipeline.send("insert into numeros (n) values (?)", {i == 6 ? 3 : i},
                          [&answers, i](const Recordset& none) {
                              QVERIFY(none.eof());
                              answers << "insert " + QString::number(i);
                          });
        }
        pipeline.finish();
    } catch (const Error& error) {
        failure = error.description();
        if (!odbc)
            QCOMPARE(error.native_code(), "23505");
        QCOMPARE(error.statement(), "insert into numeros (n) values (?)");
    }
    QVERIFY2(failure.contains("duplicate key"), qPrintable(failure));
    QStringList expected;
    for (int i = 1; i <= 5; ++i)
        expected << QStringLiteral("count %1").arg(i - 1) << QStringLiteral("insert %1").arg(i);
    expected << "count 5";
    QCOMPARE(answers, expected);
    // The connection serves plain statements again.
    QCOMPARE(first_text(connection, "select count(*) from numeros"),
             QString::number(5 + inserted_after_the_failure));
}

// Answers larger than the sockets' buffers while requests are still being written: neither
// side may end up waiting for the other.
void TestBillingConnection::pipeline_with_large_answers_does_not_stall()
{
    const auto server = billing_server();
    Connection connection;
    connection.open({server.user, server.password, test::postgres_banco(server.database)});
    qint64 characters = 0;
    {
        Pipeline pipeline(connection, 400);
        for (int i = 0; i < 1000; ++i)
            pipeline.send(
                "select repeat(?, 20000)", {QStringLiteral("x")},
                [&characters](const Recordset& row) { characters += text_at(row, 0).size(); });
        pipeline.finish();
    }
    QCOMPARE(characters, qint64(1000) * 20000);
}

void TestBillingConnection::pipeline_on_a_broken_connection()
{
    const auto server = billing_server();
    Connection connection;
    connection.open({server.user, server.password, test::postgres_banco(server.database)});
    const QString backend = first_text(connection, "select pg_backend_pid()");
    QString failure;
    int answered = 0;
    try {
        Pipeline pipeline(connection, 50);
        for (int i = 0; i < 100000; ++i) {
            pipeline.send("select ?", {i}, [&answered](const Recordset&) { ++answered; });
            if (i == 500)
                test::run_sql("postgres", "select pg_terminate_backend(" + backend + ")");
        }
        pipeline.finish();
    } catch (const Error& error) {
        failure = error.description();
    }
    QVERIFY2(!failure.isEmpty(), "no error after the backend was terminated");
    QVERIFY(answered >= 450 && answered < 100000);
    QVERIFY_THROWS_EXCEPTION(Error, connection.execute("select 1"));
}

void TestBillingConnection::same_statement_while_its_result_is_read()
{
    ScratchDatabase database;
    Connection connection;
    open_scratch(connection, database);
    const QString statement = "select numero_a from ramais order by numero_a";
    QStringList outer_rows;
    for (Recordset outer = connection.execute(statement); !outer.eof(); outer.move_next()) {
        Recordset inner = connection.execute(statement);
        int inner_count = 0;
        for (; !inner.eof(); inner.move_next())
            ++inner_count;
        QCOMPARE(inner_count, 3);
        outer_rows << text_at(outer, 0);
    }
    QCOMPARE(outer_rows, QStringList({"2200", "2202", "3000"}));
}

// A result kept in a variable after its one row has been read (the extension count of one
// record, still alive when the next record's count runs) costs no fresh statement.
void TestBillingConnection::read_result_gives_its_statement_back()
{
    ScratchDatabase database;
    Connection connection;
    open_scratch(connection, database);
    const QString count = "select count(*) from ramais where numero_a = ?";
    const QString copies_of_count = "select count(*) from pg_prepared_statements where "
                                    "statement like '%ramais%' and statement not like '%pg_%'";
    Recordset kept = connection.execute(count, {QStringLiteral("2200")});
    for (int i = 0; i < 20; ++i) {
        Recordset next = connection.execute(count, {QString::number(2200 + i)});
        QCOMPARE(as_int16(next.value(0)), qint16(i == 0 || i == 2 ? 1 : 0));
        QCOMPARE(first_text(connection, copies_of_count), "1");
        kept = std::move(next);
    }
    // The row read stays readable; the end of the result is reported as usual.
    QCOMPARE(as_int16(kept.value(0)), qint16(0));
    kept.move_next();
    QVERIFY(kept.eof());
}

void TestBillingConnection::database_messages_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("message_part");
    QTest::addColumn<QString>("native_code");

    QTest::newRow("wrong password") << "not-the-password"
                                    << ""
                                    << "password authentication failed"
                                    << "28P01";
    QTest::newRow("missing table") << ""
                                   << "select codigo from tabela_que_nao_existe"
                                   << "\"tabela_que_nao_existe\" does not exist"
                                   << "42P01";
    QTest::newRow("refused value") << ""
                                   << "insert into cdrs (CODIGO, VALOR_CDR) values (1, ?)"
                                   << "invalid input syntax for type numeric"
                                   << "22P02";
}

void TestBillingConnection::database_messages()
{
    QFETCH(QString, password);
    QFETCH(QString, statement);
    QFETCH(QString, message_part);
    QFETCH(QString, native_code);
    const auto server = billing_server();
    const QString sent_password = password.isEmpty() ? server.password : password;
    Connection connection;
    try {
        connection.open({server.user, sent_password, test::postgres_banco(server.database)});
        connection.execute(statement, {QStringLiteral("12,50")});
        QFAIL("no error raised");
    } catch (const Error& error) {
        QVERIFY2(error.description().contains(message_part), qPrintable(error.description()));
        QCOMPARE(error.native_code(), native_code);
        // The message never repeats the password that was sent.
        QVERIFY(!error.description().contains(sent_password));
    }
}

void TestBillingConnection::refused_addresses_data()
{
    QTest::addColumn<QString>("banco");
    QTest::addColumn<QString>("message_part");

    QTest::newRow("user and password in the address")
        << "postgresql://quorvel:segredo@127.0.0.1:5432/quorvel_billing"
        << "não pode conter usuário nem senha";
    QTest::newRow("user in the address") << "postgresql://quorvel@127.0.0.1/quorvel_billing"
                                         << "não pode conter usuário nem senha";
    QTest::newRow("no database") << "postgresql://127.0.0.1:5432/"
                                 << "inválido";
    QTest::newRow("no host") << "postgresql:///quorvel_billing"
                             << "inválido";
    QTest::newRow("options") << "postgresql://127.0.0.1/quorvel_billing?sslmode=disable"
                             << "inválido";
    QTest::newRow("unknown data source") << "fonte_que_nao_existe"
                                         << "not found";
    QTest::newRow("data source name with an attribute") << "quorvel_test;SERVER=elsewhere"
                                                        << "não pode conter";
}

void TestBillingConnection::refused_addresses()
{
    QFETCH(QString, banco);
    QFETCH(QString, message_part);
    const QString failure = open_failure("quorvel", "x", banco);
    QVERIFY2(failure.contains(message_part), qPrintable(failure));
    QVERIFY(!failure.contains("segredo"));
}

void TestBillingConnection::odbc_data_source()
{
    const auto server = billing_server();
    Connection connection;
    connection.open({server.user, server.password, server.odbc_dsn});
    QCOMPARE(connection.dialect().kind, DatabaseKind::PostgreSQL);
    QCOMPARE(
        first_text(connection, "select descricao from operadoras_teste where codigo = ?", {31}),
        QStringLiteral("Telefônica"));
    QCOMPARE(first_text(connection, "select count(*) from ramais where numero_a = ?",
                        {QStringLiteral("2200")}),
             "1");
    const Recordset none =
        connection.execute("select numero_a from ramais where numero_a = ?", {QString("")});
    QVERIFY(none.eof());
}

void TestBillingConnection::other_database_kinds_are_refused()
{
    const QString other = qEnvironmentVariable("QUORVEL_TEST_ODBC_OTHER_DSN");
    QVERIFY2(!other.isEmpty(), "QUORVEL_TEST_ODBC_OTHER_DSN is not set: run scripts/test.sh");
    const QString failure = open_failure("ninguem", "x", other);
    QVERIFY2(failure.contains("não é Oracle nem PostgreSQL"), qPrintable(failure));
}

void TestBillingConnection::odbc_values_with_separators_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("semicolon") << "semi;colon";
    QTest::newRow("closing brace") << "brace}close";
    QTest::newRow("opening brace") << "{open";
    QTest::newRow("equals") << "a=b";
    QTest::newRow("all at once") << "x};UID={quorvel};PWD={y";
    QTest::newRow("file data source marker") << "has.dsn;inside";
    QTest::newRow("server attribute") << "SERVER=elsewhere;x";
}

void TestBillingConnection::odbc_values_with_separators()
{
    QFETCH(QString, password);
    const auto server = billing_server();
    const QString role =
        QStringLiteral("odbc_%1").arg(QRandomGenerator::global()->generate(), 0, 36);
    test::run_sql(server.database,
                  QStringLiteral("create role %1 login password '%2'").arg(role, password));
    {
        Connection connection;
        connection.open({role, password, server.odbc_dsn});
        QCOMPARE(first_text(connection, "select current_user"), role);
    }
    // A wrong password that carries a second, right one must not log in.
    QVERIFY(!open_failure(role, "wrong;PWD=" + password, server.odbc_dsn).isEmpty());
    QVERIFY(!open_failure(role, "wrong};PWD={" + password, server.odbc_dsn).isEmpty());
    test::run_sql(server.database, QStringLiteral("drop role %1").arg(role));
}

void TestBillingConnection::postgres_dialect_runs()
{
    ScratchDatabase database;
    Connection connection;
    open_scratch(connection, database);
    const Dialect& sql = connection.dialect();
    QCOMPARE(sql.kind, DatabaseKind::PostgreSQL);

    QCOMPARE(first_text(connection, "select " + sql.date_from_text("?"), {"05/01/2006"}),
             "05/01/2006");
    QCOMPARE(
        first_text(connection, "select " + sql.date_time_from_text("?"), {"05/01/2006 140509"}),
        "05/01/2006 14:05:09");
    const QString start = sql.date_time_from_text("?");
    QCOMPARE(
        first_text(connection,
                   "select " + sql.plus_days(start, "(" + sql.number_parameter() + " / 3600) / 24"),
                   {"05/01/2006 140509", 90}),
        "05/01/2006 14:06:39");
    QCOMPARE(
        first_text(connection,
                   "select " + sql.plus_days(start, "(" + sql.number_parameter() + " / 60) / 24"),
                   {"05/01/2006 235959", "1.5"}),
        "06/01/2006 00:01:29");
    QVERIFY_THROWS_EXCEPTION(
        Error, connection.execute("select " + sql.date_from_text("?"), {"32/01/2006"}));

    const QString next = "select " + sql.next_value("seq_cdrs");
    QCOMPARE(first_text(connection, next), "1");
    QCOMPARE(first_text(connection, next), "2");
    QCOMPARE(first_text(connection, "select " + sql.nvl("max(codigo)", "0") + " + 1 from cdrs"),
             "1");
    const Recordset now = connection.execute("select " + sql.current_date_time());
    const auto stamp = std::get<DateTime>(now.value(0));
    QVERIFY(stamp.date && qAbs(stamp.date->daysTo(QDate::currentDate())) <= 1);
}

void TestBillingConnection::date_time_is_exact_in_a_daylight_saving_gap()
{
    ScratchDatabase database;
    // 00:30 on 5 November 2006 did not exist in São Paulo: clocks went from 00:00 to 01:00.
    database.sql("alter database " + database.name() + " set timezone = 'America/Sao_Paulo'");
    Connection connection;
    open_scratch(connection, database);
    QCOMPARE(first_text(connection, "select current_setting('TimeZone')"), "America/Sao_Paulo");
    QCOMPARE(first_text(connection, "select " + connection.dialect().date_time_from_text("?"),
                        {"05/11/2006 003000"}),
             "05/11/2006 00:30:00");
}

QTEST_GUILESS_MAIN(TestBillingConnection)
#include "test_billing_connection.moc"
