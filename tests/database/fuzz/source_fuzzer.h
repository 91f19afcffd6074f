#pragma once

// A mutation fuzzer of the source reader: it changes a few bytes of good .mdb and .accdb files,
// mostly where libmdb's reading is most fragile (the property blobs of the catalog rows, table
// definitions, catalog rows, long-value pages), reads each changed file in a child process
// as an import would, and reports every file that crashed the child, kept it busy beyond a
// time limit or made it exceed a memory limit. An Error of the reader is the right outcome.

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <vector>

namespace quorvel::fuzz {

struct FuzzOptions
{
    QStringList seed_files;           // good .mdb files to change
    std::uint64_t seed = 1;           // of the random choices: the same seed, the same files
    int cases = 0;                    // stop after this many changed files (0: no limit)
    std::chrono::seconds duration{0}; // or after this long (0: no limit)
    std::chrono::seconds case_time_limit{10};
    std::size_t memory_limit_bytes = std::size_t(512) << 20;
    QString findings_folder; // where files that failed are kept; empty: not kept
};

struct Finding
{
    QString seed_file;
    QString kind;    // "sinal 11", "tempo esgotado", "memória esgotada", ...
    QString saved;   // the changed file, when kept
    QString changes; // offsets and bytes written
};

struct FuzzReport
{
    int cases = 0;
    int errors = 0; // files the reader refused with Error
    int read = 0;   // files read without error
    std::vector<Finding> findings;
};

FuzzReport run_fuzzer(const FuzzOptions& options);

// Writes good files made by the project's Jet 4 writer into folder (memos inline, on one
// long-value page and on chains of them, moved rows, many columns) and gives their paths.
QStringList writer_seed_files(const QString& folder);

// The .mdb and .accdb files of a folder and of its subfolder accdb.
QStringList access_files_in(const QString& folder);

} // namespace quorvel::fuzz
