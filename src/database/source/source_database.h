#pragma once

#include "database/source/jet_file.h"

#include <mdbtools.h>
#include <optional>

namespace quorvel {

// An open source file: our own structural check of its pages beside libmdb's handle.
struct SourceDatabase
{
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
