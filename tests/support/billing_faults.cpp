/*
 * Brings about the faults that tests need: ended sessions, refused connections, a locked table and
 * a full disk. The free functions act at once through the database "postgres", and a refusal lasts
 * until it is switched back. HeldLock and SmallDisk keep their fault for as long as they live and
 * undo it in their destructors.
 */
#include "support/billing_faults.h"

#include "support/billing_server.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mount.h>
#include <unistd.h>

namespace quorvel::test {

void terminate_backends(const QString& database)
{
    // From the maintenance database, which stays open to new sessions when this one is not.
    run_sql(QStringLiteral("postgres"),
            QStringLiteral("select count(pg_terminate_backend(pid)) from pg_stat_activity where "
                           "datname = '%1'")
                .arg(database));
}

void refuse_connections(const QString& database, bool refused)
{
    run_sql(QStringLiteral("postgres"), QStringLiteral("alter database %1 allow_connections %2")
                                            .arg(database, refused ? "false" : "true"));
}

// The lock belongs to the open transaction and lasts until release rolls it back. A random
// connection name lets several locks be held at once.
HeldLock::HeldLock(const QString& database, const QString& table, const QString& mode)
    : connection_name_(QUuid::createUuid().toString())
{
    QSqlDatabase db = open_test_database(connection_name_, database);
    QString failure;
    if (!db.isOpen()) {
        failure = db.lastError().text();
    } else {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("begin")) ||
            !query.exec(QStringLiteral("lock table %1 in %2 mode").arg(table, mode)))
            failure = query.lastError().text();
    }
    if (!failure.isEmpty()) {
        // Qt wants no handle left on a connection when it is removed, so this one is emptied
        // first. The constructor has to tidy up itself, because the destructor does not run after
        // it throws.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_name_);
        connection_name_.clear();
        throw std::runtime_error("lock not taken: " + failure.toStdString());
    }
}

HeldLock::~HeldLock()
{
    release();
}

void HeldLock::release()
{
    // An empty name means already released, so the destructor does nothing after an explicit
    // release.
    if (connection_name_.isEmpty())
        return;
    {
        // The false keeps Qt from reopening a connection that was closed. The block ends the
        // handle's life before the connection is removed.
        QSqlDatabase db = QSqlDatabase::database(connection_name_, false);
        QSqlQuery(db).exec(QStringLiteral("rollback"));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_name_);
    connection_name_.clear();
}

// Does not throw when no disk can be made: the reason stays in why_not_ and mounted_ stays false.
SmallDisk::SmallDisk(int kibibytes)
{
    if (!folder_.isValid()) {
        why_not_ = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k,mode=0777";
    if (::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", 0,
                options.constData()) != 0) {
        why_not_ = QStringLiteral("mounting a tmpfs failed (%1): a full disk is made with a small "
                                  "file system of its own, which needs root")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk()
{
    // Detaching works even while files there are still open. It happens before folder_ is
    // destroyed, as members go after this body.
    if (mounted_)
        ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
}

namespace {

// Appends to the file until the disk refuses, first in whole blocks, then byte by byte.
void append_until_full(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path.toStdString());
    const QByteArray block(4096, ' ');
    // The first short or failed write ends the loop; the single bytes then use up what is left,
    // less than a block.
    while (::write(fd, block.constData(), block.size()) == block.size()) {
    }
    while (::write(fd, " ", 1) == 1) {
    }
    // Saved before close, which may change errno. Any reason other than a full disk is raised as
    // an error.
    const int error = errno;
    ::close(fd);
    if (error != ENOSPC)
        throw std::runtime_error("filling " + path.toStdString() + " stopped with " +
                                 std::strerror(error));
}

} // namespace

void SmallDisk::fill(const QString& also_full)
{
    // The filler takes the free space first. The other file may still have room in its last block,
    // so it is then padded with blanks behind its own content.
    append_until_full(QDir(path()).filePath(QStringLiteral("filler")));
    if (!also_full.isEmpty())
        append_until_full(also_full);
}

} // namespace quorvel::test
