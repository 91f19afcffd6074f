#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::test {

// A TCP forwarder on a loopback port of its own to a server on the loopback address, whose
// connections can be cut (reset) while it keeps accepting new ones: a network fault between
// a program and its database that leaves the server's session running.
class ResettingProxy
{
public:
    explicit ResettingProxy(int target_port);
    ~ResettingProxy();
    ResettingProxy(const ResettingProxy&) = delete;
    ResettingProxy& operator=(const ResettingProxy&) = delete;

    int port() const { return port_; }
    // Resets every connection open now, on both sides (the client reads a reset, the server
    // a closed socket only once it writes), and ends a hold of replies.
    void cut();
    // Until the next cut the server's bytes are held back, not forwarded: the client waits
    // for an answer the server has already sent.
    void hold_replies() { hold_replies_ = true; }

private:
    void run();

    int target_port_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_requested_{false};
    std::atomic<bool> hold_replies_{false};
    std::thread thread_;
};

} // namespace quorvel::test
