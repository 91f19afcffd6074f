#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace quorvel::test {

// The throwaway PostgreSQL server that scripts/test.sh starts, as its environment names it.
struct BillingServer
{
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString template_database; // billing schema and reference rows; never connected to
    QString database;          // a copy of the template for cases that only read
    QString odbc_dsn;          // the same database as an ODBC data source
};

// Raises std::runtime_error when the test server's environment is missing.
BillingServer billing_server();

// The `banco` text that names a database of the test server.
QString postgres_banco(const QString& database);

// Adds a Qt SQL connection named `connection_name` to a database of the test server, as the
// billing role, and opens it; the caller checks isOpen() and removes the connection.
QSqlDatabase open_test_database(const QString& connection_name, const QString& database);

// Runs one statement directly (not prepared) as the billing role on the given database and
// gives the first value of its first row, if any. For setting up and checking tests.
QVariant run_sql(const QString& database, const QString& sql);

// Every row of a query's result, each value as text ("<null>" for a null).
QList<QStringList> run_query(const QString& database, const QString& sql);

// A fresh copy of the billing template for one test case, dropped again at its end.
class ScratchDatabase
{
public:
    ScratchDatabase();
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const QString& name() const { return name_; }
    QString banco() const { return postgres_banco(name_); }
    QVariant sql(const QString& statement) const { return run_sql(name_, statement); }
    QList<QStringList> rows(const QString& query) const { return run_query(name_, query); }

private:
    QString name_;
};

} // namespace quorvel::test
