#include "support/simultaneous_start.h"

#include <QByteArray>
#include <QFile>
#include <QThread>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::test {

SimultaneousStart::SimultaneousStart() : fifo_(folder_.filePath(QStringLiteral("go")))
{
    if (!folder_.isValid() || ::mkfifo(QFile::encodeName(fifo_).constData(), 0600) != 0)
        throw std::runtime_error("cannot make the FIFO of a simultaneous start");
}

SimultaneousStart::~SimultaneousStart()
{
    if (writer_ >= 0)
        ::close(writer_);
}

void SimultaneousStart::add(QProcess& process, const QString& program, const QStringList& arguments)
{
    // The shell's read builtin takes one byte at a time from a FIFO: each reader one line.
    process.start(QStringLiteral("/bin/sh"),
                  QStringList{QStringLiteral("-c"),
                              QStringLiteral("read go < \"$0\" && exec \"$@\""), fifo_, program} +
                      arguments);
    if (!process.waitForStarted())
        throw std::runtime_error("cannot start a process of a simultaneous start");
    ++waiting_;
}

void SimultaneousStart::go()
{
    // Read-write: the open does not wait for a reader, and a reader that comes late still
    // finds the line left for it.
    writer_ = ::open(QFile::encodeName(fifo_).constData(), O_RDWR | O_CLOEXEC);
    if (writer_ < 0)
        throw std::runtime_error("cannot open the FIFO of a simultaneous start");
    // The shells' opens complete now; give each time to reach its read before the write that
    // wakes them together.
    QThread::msleep(100);
    const QByteArray lines(waiting_, '\n');
    if (::write(writer_, lines.constData(), size_t(lines.size())) != lines.size())
        throw std::runtime_error("cannot release the processes of a simultaneous start");
    waiting_ = 0;
}

} // namespace quorvel::test
