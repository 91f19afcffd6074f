#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quorvel::test {

// Starts processes that begin their work at one instant: each is started as a shell that
// waits on a FIFO and then replaces itself with the program (same process id, same output
// channels); `go` lets them all through at once.
class SimultaneousStart
{
public:
    SimultaneousStart();
    ~SimultaneousStart();
    SimultaneousStart(const SimultaneousStart&) = delete;
    SimultaneousStart& operator=(const SimultaneousStart&) = delete;

    // Starts `process` (its working directory and environment as set by the caller) held
    // before `program` runs.
    void add(QProcess& process, const QString& program, const QStringList& arguments);
    // Once every shell waits on the FIFO, releases them all with one write.
    void go();

private:
    QTemporaryDir folder_;
    QString fifo_;
    int waiting_ = 0;
    int writer_ = -1; // kept open until the end, so a late reader still finds its line
};

} // namespace quorvel::test
