#pragma once

#include "database/source/file_stamp.h"
#include "database/source/jet_file.h"

#include <mdbtools.h>
#include <optional>

namespace quorvel {

// An open source file: our own structural check of its pages beside libmdb's handle.
struct SourceDatabase
{
    QString path;
    FileStamp stamp; // the file as it was opened
    std::optional<jet::JetFile> file;
    MdbHandle* mdb = nullptr;

    SourceDatabase() = default;
    SourceDatabase(const SourceDatabase&) = delete;
    SourceDatabase& operator=(const SourceDatabase&) = delete;
    ~SourceDatabase()
    {
        if (mdb)
            mdb_close(mdb);
    }
};

} // namespace quorvel
