// Failures are told apart by what happened, set where they are raised: a connection lost
// (over SSL too, where libpq's words differ), a server at its connection limit, a refused
// login, a statement given up by the ODBC query time-out.

#include "database/connection.h"
#include "database/error.h"
#include "database/error_text.h"
#include "support/billing_server.h"
#include "support/tcp_proxy.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <chrono>
#include <memory>
#include <vector>

using namespace quorvel;
using namespace std::chrono_literals;

// Checks that a database failure comes out with the right categoria_falha, first by mapping codes
// and texts directly, then by making real failures happen. The live tests make a call that has to
// throw, with QFAIL right after it, and look at the category of the caught Error. Those on the SSL
// server skip themselves when its port is not in the environment; the ODBC ones use the billing
// test server and also bound the time taken. The metatype declared here lets the enum travel
// through the test tables as a column.
Q_DECLARE_METATYPE(quorvel::categoria_falha)

namespace {

// The second server of with_ssl_server.sh, when the test runs beside it.
struct SslServer
{
    int port = 0;
    QString user, password, superuser, superuser_password;
};

// An unset variable and one that is not a number both read as 0, so either gives nullopt and the
// caller skips.
std::optional<SslServer> ssl_server()
{
    const int port = qEnvironmentVariableIntValue("QUORVEL_TEST_SSL_PG_PORT");
    if (port == 0)
        return std::nullopt;
    // The values go in by position, and the last four are all QString: a swapped pair would still
    // compile, so keep the order of the struct's fields.
    return SslServer{port, qEnvironmentVariable("QUORVEL_TEST_SSL_PG_USER"),
                     qEnvironmentVariable("QUORVEL_TEST_SSL_PG_PASSWORD"),
                     qEnvironmentVariable("QUORVEL_TEST_SSL_PG_SUPERUSER"),
                     qEnvironmentVariable("QUORVEL_TEST_SSL_PG_SUPERUSER_PASSWORD")};
}

QString ssl_banco(const SslServer& server)
{
    return QStringLiteral("postgresql://127.0.0.1:%1/postgres").arg(server.port);
}

// Callers cast to text in the SQL itself, which is why a boolean is compared with "true" and a
// process id can be handed on as a string.
QString first_text(Connection& connection, const QString& query, const QVariantList& values = {})
{
    return as_text(connection.execute(query, values).value(0));
}

} // namespace

class TestFailureCategories : public QObject
{
    Q_OBJECT

private slots:
    void kinds_of_sql_states_and_oracle_errors_data();
    void kinds_of_sql_states_and_oracle_errors();
    void backend_ended_over_ssl_data();
    void backend_ended_over_ssl();
    void server_at_its_connection_limit();
    void odbc_statement_given_up_by_the_query_timeout();
    void odbc_login_to_a_silent_server_gives_up();
};

void TestFailureCategories::kinds_of_sql_states_and_oracle_errors_data()
{
    QTest::addColumn<QString>("state");  // a PostgreSQL SQL state, or empty
    QTest::addColumn<QString>("oracle"); // an Oracle text, or empty
    QTest::addColumn<categoria_falha>("category");
    QTest::newRow("admin shutdown") << "57P01"
                                    << "" << categoria_falha::conexao_perdida;
    QTest::newRow("connection failure") << "08006"
                                        << "" << categoria_falha::conexao_perdida;
    // This state and 57P03 below mean a server that is there but cannot take a session now, so
    // they share a category apart from a lost connection.
    QTest::newRow("too many connections") << "53300"
                                          << "" << categoria_falha::servidor_ocupado;
    QTest::newRow("starting up") << "57P03"
                                 << "" << categoria_falha::servidor_ocupado;
    QTest::newRow("password") << "28P01"
                              << "" << categoria_falha::login_recusado;
    QTest::newRow("lock timeout") << "55P03"
                                  << "" << categoria_falha::espera_esgotada;
    QTest::newRow("statement timeout") << "57014"
                                       << "" << categoria_falha::espera_esgotada;
    // The server answered and turned down the statement itself, so neither the connection nor a
    // wait is to blame; ORA-12899 below is the same case.
    QTest::newRow("duplicate key") << "23505"
                                   << "" << categoria_falha::recusada;
    QTest::newRow("ORA end of file on channel")
        << ""
        << "ORA-03113: end-of-file on communication channel" << categoria_falha::conexao_perdida;
    QTest::newRow("ORA sessions exceeded")
        << ""
        << "ORA-00018: maximum number of sessions exceeded" << categoria_falha::servidor_ocupado;
    QTest::newRow("ORA listener has no handler")
        << ""
        << "ORA-12516: TNS:listener could not find available handler"
        << categoria_falha::servidor_ocupado;
    QTest::newRow("ORA resource busy")
        << ""
        << "ORA-00054: resource busy and acquire with NOWAIT specified"
        << categoria_falha::espera_esgotada;
    QTest::newRow("ORA invalid password")
        << ""
        << "ORA-01017: invalid username/password; logon denied" << categoria_falha::login_recusado;
    QTest::newRow("ORA value too large")
        << ""
        << "ORA-12899: value too large for column" << categoria_falha::recusada;
}

void TestFailureCategories::kinds_of_sql_states_and_oracle_errors()
{
    QFETCH(QString, state);
    QFETCH(QString, oracle);
    QFETCH(categoria_falha, category);
    // A row fills one of the two columns, and an empty oracle text sends it to the SQL state
    // mapping. The Oracle call gets an empty second argument, so the category has to come from the
    // text.
    QCOMPARE(oracle.isEmpty() ? category_of_sqlstate(state) : category_of_oracle(oracle, {}),
             category);
}

void TestFailureCategories::backend_ended_over_ssl_data()
{
    QTest::addColumn<bool>("pipelined");
    QTest::newRow("one statement") << false;
    QTest::newRow("in a pipeline") << true;
}

// One session is opened and left idle, a second one ends its backend, and the first then tries a
// statement, alone or in a pipeline, which has to fail as a lost connection.
void TestFailureCategories::backend_ended_over_ssl()
{
    QFETCH(bool, pipelined);
    const auto server = ssl_server();
    if (!server)
        QSKIP("runs beside the SSL server of with_ssl_server.sh");
    Connection idle;
    idle.open({server->user, server->password, ssl_banco(*server)});
    // Proves that this session really is encrypted; over a plain one the test would pass without
    // touching the SSL wording.
    QCOMPARE(first_text(idle, "select ssl::text from pg_stat_ssl where pid = pg_backend_pid()"),
             "true");
    // Read while the session is alive, since only it can report its own backend's id this way.
    const QString pid = first_text(idle, "select pg_backend_pid()::text");
    {
        // The backend ends while its connection is idle, as when an administrator ends it.
        Connection other;
        // The same login is used for both sessions, and PostgreSQL lets a role end backends of its
        // own.
        other.open({server->user, server->password, ssl_banco(*server)});
        other.execute("select pg_terminate_backend(?::int)", {pid});
    }
    // pg_terminate_backend only sends the signal and does not wait here for the backend to exit,
    // so the pause gives it time to go before the next statement.
    QThread::msleep(200);
    try {
        const QString lookup = QStringLiteral("select count(*) from pg_class where relname = ?");
        if (pipelined) {
            // The loss may surface in send or in finish; both are inside the try, so either
            // satisfies the test.
            Pipeline pipeline(idle, 8);
            pipeline.send(lookup, {QStringLiteral("ramais")});
            pipeline.finish();
        } else {
            idle.execute(lookup, {QStringLiteral("ramais")});
        }
        QFAIL("no failure");
    } catch (const Error& error) {
        QCOMPARE(error.categoria(), categoria_falha::conexao_perdida);
    }
    QCOMPARE(idle.state(), 0);
}

void TestFailureCategories::server_at_its_connection_limit()
{
    const auto server = ssl_server();
    if (!server)
        QSKIP("runs beside the SSL server of with_ssl_server.sh");
    // Six connections, three of them kept for the superuser: the billing role gets three, and
    // the fourth is told that the rest are reserved; the superuser then the last three, and
    // the next is told that there are too many.
    std::vector<std::unique_ptr<Connection>> held;
    // Opens connections as one user until the server refuses, then checks that refusal and
    // returns. Ten attempts are more than the six slots, so the loop still ends if the limit is
    // not in force.
    const auto fill = [&](const QString& user, const QString& password, const QString& said) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            auto connection = std::make_unique<Connection>();
            try {
                connection->open({user, password, ssl_banco(*server)});
                // Holding the connection keeps its slot taken; letting it go out of scope would
                // free the slot and the server would never fill up.
                held.push_back(std::move(connection));
            } catch (const Error& error) {
                QCOMPARE(error.categoria(), categoria_falha::servidor_ocupado);
                QVERIFY2(error.description().startsWith(QStringLiteral(
                             "O banco de faturamento está ocupado: não aceita mais conexões "
                             "agora")),
                         qPrintable(error.description()));
                QVERIFY2(error.description().contains(QStringLiteral("Tente de novo em instantes")),
                         qPrintable(error.description()));
                // The server's own words have to stand in the description beside the Portuguese
                // sentence, as they tell the two refusals apart.
                QVERIFY2(error.description().contains(said), qPrintable(error.description()));
                // Advice to check the login would mislead here, since the same user and password
                // may work a moment later.
                QVERIFY(!error.description().contains(QStringLiteral("Confira UserID")));
                QVERIFY(!error.description().contains(QStringLiteral("LOCATION")));
                return;
            }
        }
        QFAIL("the server took every connection");
    };
    // The ordinary role has to go first: a superuser may take unreserved slots too and would leave
    // it none.
    fill(server->user, server->password, QStringLiteral("remaining connection slots are reserved"));
    QCOMPARE(int(held.size()), 3);
    fill(server->superuser, server->superuser_password, QStringLiteral("too many clients"));
    QCOMPARE(int(held.size()), 6);

    // A refused login is still one, with its SQL state kept.
    held.pop_back();
    // With one connection let go, five are held, so this attempt gets as far as the password
    // check; at six the server would turn it away as full before that.
    Connection refused;
    try {
        refused.open({server->user, QStringLiteral("not-the-password"), ssl_banco(*server)});
        QFAIL("login taken");
    } catch (const Error& error) {
        QCOMPARE(error.categoria(), categoria_falha::login_recusado);
        QCOMPARE(error.native_code(), QStringLiteral("28P01"));
        QVERIFY2(error.description().startsWith(
                     QStringLiteral("O banco de faturamento recusou a conexão. Confira UserID")),
                 qPrintable(error.description()));
    }
}

void TestFailureCategories::odbc_statement_given_up_by_the_query_timeout()
{
    const auto server = test::billing_server();
    WaitLimits limits;
    // pg_sleep waits on no lock, so this test shows that over ODBC the lock wait limit also bounds
    // a statement that is merely slow.
    limits.lock_wait = 1000ms;
    Connection connection;
    connection.open({server.user, server.password, server.odbc_dsn}, limits);
    const auto started = std::chrono::steady_clock::now();
    try {
        connection.execute(QStringLiteral("select pg_sleep(10)"));
        QFAIL("the statement was not given up");
    } catch (const Error& error) {
        QCOMPARE(error.categoria(), categoria_falha::espera_esgotada);
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // One second of limit plus two of slack: the bound of 3 s is far below the 10 s sleep, so a
    // statement that ran to its end cannot pass.
    QVERIFY2(took < 1.0 + 2.0, qPrintable(QString::number(took)));
}

void TestFailureCategories::odbc_login_to_a_silent_server_gives_up()
{
    // A data source of its own, the test server behind a proxy that hears and says nothing.
    const auto server = test::billing_server();
    test::TcpProxy proxy(server.host, server.port);
    // Silenced before the login starts, so the connect limit has to cover the wait for the
    // server's answer and not just reaching the port.
    proxy.go_silent(true);
    QTemporaryDir folder;
    QFile ini(folder.filePath("odbc.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[quorvel_silent]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\n"
                             "Port=%1\nDatabase=%2\n")
                  .arg(proxy.port())
                  .arg(server.database)
                  .toUtf8());
    // Closing writes out what is still buffered, so that the whole file is on disk when the data
    // source is looked up.
    ini.close();
    const QByteArray ini_before = qgetenv("ODBCINI");
    // The variable holds for the whole process and has to be set before open; the earlier value is
    // put back once the attempt is over.
    qputenv("ODBCINI", QFile::encodeName(ini.fileName()));
    WaitLimits limits;
    limits.connect = 1000ms;
    Connection connection;
    const auto started = std::chrono::steady_clock::now();
    try {
        // The name has to match the section written to the file above, as that is how the proxy's
        // port is found.
        connection.open({server.user, server.password, QStringLiteral("quorvel_silent")}, limits);
        QFAIL("opened");
    } catch (const Error& error) {
        // Giving up during login counts as a server out of reach, unlike the statement time-out
        // above, which is espera_esgotada.
        QCOMPARE(error.categoria(), categoria_falha::servidor_inalcancavel);
    }
    qputenv("ODBCINI", ini_before);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    QVERIFY2(took < 1.0 + 2.0, qPrintable(QString::number(took)));
}

QTEST_GUILESS_MAIN(TestFailureCategories)
#include "test_failure_categories.moc"
