// The endpoints' sockets on a POSIX system (Linux): BSD sockets, descriptors that programs
// started from this one do not inherit, and no SIGPIPE for a peer that has gone.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "socketsystem.h"

namespace socketsystem {

namespace {

Failure failureOf(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK) {
        return Failure::WouldBlock;
    }
    switch (error) {
        case EINTR:
            return Failure::Interrupted;
        case ECONNABORTED:
            return Failure::PeerVanished;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return Failure::Exhausted;
        default:
            return Failure::Other;
    }
}

int fdOf(Handle socket) {
    return static_cast<int>(socket);
}

}  // namespace

Handle openStream() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void closeSocket(Handle socket) {
    ::close(fdOf(socket));
}

bool setNonBlocking(Handle socket) {
    const int flags = ::fcntl(fdOf(socket), F_GETFL);
    return flags >= 0 && ::fcntl(fdOf(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

std::optional<quint16> listenOnEveryInterface(Handle socket, quint16 port) {
    const int fd = fdOf(socket);
    // A port just left is free at once, though its closed connections linger in TIME_WAIT; a
    // port that another socket listens on stays refused.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return std::nullopt;
    }
    return ntohs(addr.sin_port);
}

Result<Handle> acceptNext(Handle listener) {
    const int fd = ::accept4(fdOf(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return {kNoSocket, failureOf(errno)};
    }
    return {fd, std::nullopt};
}

bool takesFromReserve(Handle connection, int reserve) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(INT_MAX)) {
        return false;
    }
    return connection >= static_cast<Handle>(limit.rlim_cur) - reserve;
}

std::optional<Failure> connectTo(Handle socket, Endpoint to) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(to.port);
    addr.sin_addr.s_addr = htonl(to.address);
    if (::connect(fdOf(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        return std::nullopt;
    }
    return errno == EINTR ? Failure::Interrupted : Failure::Other;
}

bool awaitConnect(Handle socket) {
    // The socket becomes writable when the attempt ends either way, and SO_ERROR tells how.
    pollfd wait{fdOf(socket), POLLOUT, 0};
    int ready = 0;
    do {
        ready = ::poll(&wait, 1, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return false;
    }
    int error = 0;
    socklen_t len = sizeof error;
    return ::getsockopt(fdOf(socket), SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

Result<qint64> sendSome(Handle socket, const char* bytes, qint64 size) {
    const ssize_t n = ::send(fdOf(socket), bytes, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (n < 0) {
        return {0, failureOf(errno)};
    }
    return {n, std::nullopt};
}

Result<qint64> receive(Handle socket, char* into, qint64 size) {
    const ssize_t n = ::recv(fdOf(socket), into, static_cast<std::size_t>(size), 0);
    if (n < 0) {
        return {0, failureOf(errno)};
    }
    return {n, std::nullopt};
}

// Both directions are shut down: what the peer sends after that is refused, and a read reports
// the end.
void endAfterFailedWrite(Handle socket) {
    ::shutdown(fdOf(socket), SHUT_RDWR);
}

const bool kNotifiersTellBreaks = true;

std::optional<Endpoint> peerOf(Handle socket) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fdOf(socket), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        addr.sin_family != AF_INET) {
        return std::nullopt;
    }
    return Endpoint{ntohl(addr.sin_addr.s_addr), ntohs(addr.sin_port)};
}

void setNoDelay(Handle socket) {
    int one = 1;
    ::setsockopt(fdOf(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Linux has every part: the keep-alive times and count per socket, and a user time-out that
// bounds unanswered data and unanswered probes alike (an idle connection ends once probes have
// gone unanswered for the user time-out, before the count is reached).
void applyLinkCheck(Handle socket, int idleSeconds, int intervalSeconds, int probes,
                    int userTimeoutMs) {
    const int fd = fdOf(socket);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    const auto userTimeout = static_cast<unsigned int>(userTimeoutMs);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

}  // namespace socketsystem
