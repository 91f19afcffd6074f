#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <thread>

namespace quorvel::test {

// A TCP proxy on a loopback port to a server, that can go silent the way a network does
// when a VPN drops or a cable is pulled: bytes stop moving in both directions, nothing is
// reset, every connection stays open. Runs on a thread of its own.
class TcpProxy
{
public:
    // Listens on a free port of `listen_address`, in the network namespace named
    // `listen_namespace` when one is given (see ip-netns(8)): the address is then reached
    // over that namespace's link, which can be taken down.
    TcpProxy(const QString& host, int port, const QString& listen_address = "127.0.0.1",
             const QString& listen_namespace = {});
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int port() const { return listen_port_; }
    const QString& address() const { return listen_address_; }
    // The connections open now stop forwarding. With `new_ones_too`, so do the connections
    // opened from now on (they are accepted and then hear nothing); otherwise those are
    // forwarded as before, as when the network comes back for a fresh connection.
    void go_silent(bool new_ones_too);
    // Every connection forwards again.
    void resume();

private:
    void run();

    int listen_fd_ = -1;
    int listen_port_ = 0;
    int upstream_port_ = 0;
    QString upstream_host_;
    QString listen_address_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::atomic<int> silence_generation_{0}; // connections up to this one are silent
    std::atomic<bool> new_silent_{false};
    std::atomic<int> next_generation_{1};
    std::thread thread_;
};

} // namespace quorvel::test
