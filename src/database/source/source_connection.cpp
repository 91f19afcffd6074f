/*
 * Keeps one source file open under two readers, our structural check of its pages and a libmdb
 * handle, and runs described queries on it. Opening builds the whole state aside and stores it
 * last, so the connection is either fully open or closed. Each statement is evaluated between two
 * comparisons of the file's stamp with the one taken at opening, and its errors leave with the
 * statement's SQL text attached.
 */
#include "database/source/source_connection.h"

#include "database/error.h"
#include "database/source/code_page.h"
#include "database/source/query_evaluation.h"
#include "database/source/source_database.h"
#include "database/source/table_reader.h"

#include <QFile>

namespace quorvel {

SourceConnection::SourceConnection() = default;

SourceConnection::~SourceConnection() = default;

// The earlier file is closed first, so a failed open leaves the connection closed rather than on
// that file.
void SourceConnection::open(const QString& caminho_mdb)
{
    close();
    auto database = std::make_shared<SourceDatabase>();
    database->path = caminho_mdb;
    // Stamped before its pages are read, so a change made while the file is being opened shows at
    // the next check.
    database->stamp = file_stamp(caminho_mdb);
    database->file.emplace(caminho_mdb);
    // libmdb does not validate the catalog's pages itself, so they are checked before it reads
    // them.
    database->file->check_table(jet::catalog_page);
    database->mdb = mdb_open(QFile::encodeName(caminho_mdb).constData(), MDB_NOFLAGS);
    if (!database->mdb)
        throw Error(
            QStringLiteral("O arquivo %1 não é um banco de dados do Access.").arg(caminho_mdb));
    // Must precede the catalog: libmdb converts object names while reading it, and tables are
    // later found by those names.
    use_code_page(*database);
    if (!mdb_read_catalog(database->mdb, MDB_TABLE))
        database->file->damaged(QStringLiteral("catálogo de objetos"));
    database_ = std::move(database);
}

// The SQL text is rendered before anything can fail, so that even the error for a closed
// connection carries it.
Recordset SourceConnection::execute(const SourceQuery& query)
{
    const QString statement = access_sql(query);
    if (!database_)
        throw Error(QStringLiteral("A conexão com o arquivo de origem não está aberta."), {},
                    statement);
    try {
        // Before: the pages checked when the file was opened must still be the file's, since
        // libmdb trusts them. After: the rows read must all be of one file.
        check_unchanged();
        Recordset result = evaluate(*database_, query);
        check_unchanged();
        return result;
    } catch (const Error& error) {
        // A file changed under the statement explains whatever the statement ran into.
        const Error& reason = file_unchanged() ? error : file_changed();
        throw Error(reason.description(), reason.native_code(), statement);
    }
}

// A closed connection counts as unchanged, which keeps file_changed, which dereferences database_,
// from being reached without an open file.
bool SourceConnection::file_unchanged() const
{
    return !database_ || file_stamp(database_->path) == database_->stamp;
}

// Returns the error instead of raising it, so that execute can choose between it and the one it
// caught.
Error SourceConnection::file_changed() const
{
    return Error(QStringLiteral("O arquivo de origem %1 foi regravado, substituído ou removido "
                                "durante a importação, e o que se leu dele já não é um arquivo "
                                "só. Importe-o de novo quando ninguém mais o estiver gravando.")
                     .arg(database_->path));
}

void SourceConnection::check_unchanged() const
{
    if (!file_unchanged())
        throw file_changed();
}

QStringList SourceConnection::table_names() const
{
    if (!database_)
        throw Error(QStringLiteral("A conexão com o arquivo de origem não está aberta."));
    return user_table_names(*database_);
}

QStringList SourceConnection::column_names(const QString& table) const
{
    if (!database_)
        throw Error(QStringLiteral("A conexão com o arquivo de origem não está aberta."));
    // The reader lasts until the end of this statement; the names are copied out before it frees
    // the table definition.
    return TableReader(*database_, table).column_names();
}

int SourceConnection::state() const
{
    return database_ ? 1 : 0;
}

// Drops this connection's share; libmdb's handle is closed by ~SourceDatabase once no share is
// left.
void SourceConnection::close()
{
    database_.reset();
}

} // namespace quorvel
