#pragma once

#include <QDateTime>
#include <functional>

namespace quorvel {

// The program's one clock: the run tag, the logs' header lines and the window's start-up
// dates all read the local date and time through it, so tests can set it.
using relogio = std::function<QDateTime()>;

// The local date and time as the system tells it.
inline QDateTime hora_local()
{
    return QDateTime::currentDateTime();
}

} // namespace quorvel
