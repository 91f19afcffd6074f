#pragma once

#include "database/error.h"
#include "database/recordset.h"
#include "database/source/source_statements.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace quorvel {

struct SourceDatabase;

// A connection to one .mdb file. Created closed; destroying it closes it.
class SourceConnection
{
public:
    SourceConnection();
    ~SourceConnection();
    SourceConnection(const SourceConnection&) = delete;
    SourceConnection& operator=(const SourceConnection&) = delete;

    void open(const QString& caminho_mdb);
    // Every statement reads the file as it was opened: a file rewritten, replaced or removed
    // since it was opened, before the statement or while it reads, raises Error.
    Recordset execute(const SourceQuery& query);
    // Raises the same Error when the file is no longer the one opened.
    void check_unchanged() const;
    // The names of the file's own tables (not the system's), in the catalog's order.
    QStringList table_names() const;
    // The names of a table's columns in their order (the table found in any letter case, as
    // the queries find it); raises Error for a table the file lacks or a damaged definition.
    QStringList column_names(const QString& table) const;
    // 1 while open, 0 when closed.
    int state() const;
    void close();

private:
    bool file_unchanged() const;
    Error file_changed() const;

    std::shared_ptr<SourceDatabase> database_;
};

} // namespace quorvel
