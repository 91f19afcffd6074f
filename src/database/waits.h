#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel {

// How long a billing connection waits for the server before it gives up. Every connection
// the program opens has these bounds, so no network or server can hold a run without end.
struct WaitLimits
{
    // A statement waiting for a lock that another session holds fails after this long.
    std::chrono::milliseconds lock_wait{30000};
    // Opening: a server that has not let the program in after this long is out of reach.
    std::chrono::milliseconds connect{10000};
    // A network that stays silent this long (data sent and not acknowledged, or keepalive
    // probes unanswered while the connection is idle) is taken as cut (PostgreSQL).
    std::chrono::milliseconds silent_network{15000};
    // A server that sends nothing for the lock wait plus this long while an answer is due
    // (a stopped backend, a proxy that stopped forwarding) is given up (PostgreSQL).
    std::chrono::milliseconds answer_margin{30000};
};

// What a connection does while it waits for the server (PostgreSQL): `pass` runs at least
// every 100 ms, so a window keeps processing its events; whatever it raises ends the wait,
// and the connection is given up (its statement cancelled on the server). Past `deadline` a
// wait ends with a time-out.
struct WaitHooks
{
    std::function<void()> pass;
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

} // namespace quorvel
