#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace quorvel::test {

// Faults made real against the test server, from a session of their own.

// Ends every other session on the database (pg_terminate_backend), as an administrator or a
// cut network would: the next statement of a run on it fails, and so would its undoing.
void terminate_backends(const QString& database);

// While refused, nobody can open a new connection to the database (sessions already open
// stay): the billing server is out of reach for the run's undoing.
void refuse_connections(const QString& database, bool refused);

// A lock held on a table by another session, in a transaction left open, until released.
class HeldLock
{
public:
    // `mode` as PostgreSQL names it, e.g. "share": inserts, updates and deletes then wait.
    HeldLock(const QString& database, const QString& table, const QString& mode);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void release();

private:
    QString connection_name_;
};

// A file system of its own, a small tmpfs mounted on a temporary folder, that can be filled
// to the last byte. Mounting needs the privilege to mount (root); `available()` says whether
// it worked and `why_not()` why not.
class SmallDisk
{
public:
    explicit SmallDisk(int kibibytes = 256);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool available() const { return mounted_; }
    const QString& why_not() const { return why_not_; }
    QString path() const { return folder_.path(); }
    // Fills the disk: a filler file takes every free block, then `also_full` (a file on the
    // disk, open elsewhere for appending) takes the room left in its last block, so that
    // the next write to any file fails with "No space left on device".
    void fill(const QString& also_full = {});

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
    QString why_not_;
};

} // namespace quorvel::test
