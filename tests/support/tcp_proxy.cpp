/*
 * Forwards TCP connections to a server on one background thread, and can stop moving their bytes
 * without closing anything. The constructor makes the listening socket, reads back the port the
 * kernel chose and only then starts the thread, whose loop polls the listener, a wake pipe and
 * both ends of each connection that is not silent. Accepted connections get rising numbers, and
 * `go_silent` and `resume` act from the caller's thread by changing atomics that the loop compares
 * with those numbers. The destructor stops and joins the thread before it closes the descriptors
 * the thread uses.
 */
#include "support/tcp_proxy.h"

#include <QByteArray>
#include <QFile>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace quorvel::test {
namespace {

// Returns a connected descriptor that the caller must close, or -1. The connect blocks, and `run`
// calls it in its loop, so forwarding waits meanwhile.
int connect_to(const QString& host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    ::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One client connection and its connection to the server.
struct Pair
{
    int client = -1;
    int server = -1;
    int generation = 0;
};

// Moves what one side has sent to the other; false once either side closed.
bool forward(int from, int to)
{
    char buffer[16384];
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    // Zero is the peer's orderly close, a negative value an error; either ends the pair.
    if (got <= 0)
        return false;
    // A write may take only part: of 1000 bytes it may take 600, and the next turn offers the
    // other 400.
    for (ssize_t sent = 0; sent < got;) {
        const ssize_t part = ::write(to, buffer + sent, size_t(got - sent));
        if (part <= 0)
            return false;
        sent += part;
    }
    return true;
}

} // namespace

namespace {

// Runs `make` with the calling thread in the named network namespace, then back in its own.
template <typename Make> int in_namespace(const QString& name, Make make)
{
    if (name.isEmpty())
        return make();
    // `setns` moves only the calling thread; this descriptor is its way back.
    const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int other =
        ::open(QFile::encodeName("/run/netns/" + name).constData(), O_RDONLY | O_CLOEXEC);
    if (own < 0 || other < 0 || ::setns(other, CLONE_NEWNET) != 0)
        throw std::runtime_error("cannot enter network namespace " + name.toStdString());
    const int made = make();
    ::setns(own, CLONE_NEWNET);
    ::close(own);
    ::close(other);
    return made;
}

} // namespace

TcpProxy::TcpProxy(const QString& host, int port, const QString& listen_address,
                   const QString& listen_namespace)
    : upstream_port_(port), upstream_host_(host), listen_address_(listen_address)
{
    // The listening socket belongs to the namespace it was made in; the connections to the
    // server are made later by the proxy's thread, in the test's own namespace.
    listen_fd_ = in_namespace(listen_namespace, [] { return ::socket(AF_INET, SOCK_STREAM, 0); });
    const int yes = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The port stays 0, so the kernel picks a free one, which `getsockname` reads back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, listen_address.toLatin1().constData(), &address.sin_addr);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 64) != 0 || ::pipe(wake_) != 0)
        throw std::runtime_error("the proxy cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    listen_port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy()
{
    // Set before the byte is written, so the thread that the byte wakes finds it true.
    stop_ = true;
    const char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
    thread_.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void TcpProxy::go_silent(bool new_ones_too)
{
    new_silent_ = new_ones_too;
    // With the next number at 4, connections 1 to 3 fall silent.
    silence_generation_ = next_generation_ - 1;
}

void TcpProxy::resume()
{
    new_silent_ = false;
    // Numbers start at 1, so 0 silences none.
    silence_generation_ = 0;
}

void TcpProxy::run()
{
    std::vector<Pair> pairs;
    while (!stop_) {
        // Silent connections are not polled at all: their bytes stay in the kernel's buffers.
        std::vector<pollfd> watched{{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // The k-th polled pair has its client at 2 + 2k and its server at 3 + 2k. With pair 0
        // silent and pair 1 not, `owners[0]` is 1.
        std::vector<size_t> owners;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (pairs[i].generation <= silence_generation_)
                continue;
            watched.push_back({pairs[i].client, POLLIN, 0});
            watched.push_back({pairs[i].server, POLLIN, 0});
            owners.push_back(i);
        }
        // The 50 ms limit bounds how long a `resume` goes unnoticed when nothing else happens.
        if (::poll(watched.data(), watched.size(), 50) <= 0)
            continue;
        std::vector<size_t> closed;
        for (size_t k = 0; k < owners.size(); ++k) {
            Pair& pair = pairs[owners[k]];
            const bool ok = (!(watched[2 + 2 * k].revents & (POLLIN | POLLHUP | POLLERR)) ||
                             forward(pair.client, pair.server)) &&
                            (!(watched[3 + 2 * k].revents & (POLLIN | POLLHUP | POLLERR)) ||
                             forward(pair.server, pair.client));
            if (!ok)
                closed.push_back(owners[k]);
        }
        // From the back, so that erasing 3 leaves index 1 valid.
        for (auto index = closed.rbegin(); index != closed.rend(); ++index) {
            ::close(pairs[*index].client);
            ::close(pairs[*index].server);
            pairs.erase(pairs.begin() + qsizetype(*index));
        }
        if (watched[0].revents & POLLIN) {
            const int client = ::accept(listen_fd_, nullptr, nullptr);
            if (client < 0)
                continue;
            const int generation = next_generation_++;
            // Raising the limit to this number silences the older connections too.
            if (new_silent_)
                silence_generation_ = generation;
            const int server = connect_to(upstream_host_, upstream_port_);
            if (server < 0)
                ::close(client);
            else
                pairs.push_back({client, server, generation});
        }
    }
    for (const Pair& pair : pairs) {
        ::close(pair.client);
        ::close(pair.server);
    }
}

} // namespace quorvel::test
