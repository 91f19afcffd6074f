#pragma once

#include <QString>
#include <ctime>
#include <sys/types.h>

namespace quorvel {

// What tells one state of a file from another: which file the path names (device and inode),
// its size, and the times of its last write and last change, to the nanosecond. A file
// rewritten in place changes its size or times; a file replaced under the same name changes
// its identity.
struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};
    timespec changed = {};
};

bool operator==(const FileStamp& a, const FileStamp& b);

// The stamp of the file the path names now; a path that names no file gives exists false.
FileStamp file_stamp(const QString& path);

} // namespace quorvel
