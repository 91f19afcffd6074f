#pragma once

#include "database/recordset.h"
#include "database/source/source_statements.h"

#include <QString>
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
    Recordset execute(const SourceQuery& query);
    // 1 while open, 0 when closed.
    int state() const;
    void close();

private:
    std::shared_ptr<SourceDatabase> database_;
};

} // namespace quorvel
