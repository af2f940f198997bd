/*
 * POSIX rawsocket on IPv4 loopback BSD sockets. Every socket is made with SOCK_CLOEXEC so it is
 * not inherited across exec. Connected and accepted sockets get TCP_NODELAY. The calls that do not
 * wait pass MSG_DONTWAIT per call, so the socket itself stays blocking. Sends pass MSG_NOSIGNAL,
 * so writing to a closed peer returns an error instead of raising SIGPIPE.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "rawsocket.h"

namespace rawsocket {

namespace {

int fdOf(Handle socket) {
    return static_cast<int>(socket);
}

sockaddr_in loopback(quint16 port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

void setNoDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

Handle connectLoopback(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopback(port);
    // A socket made but not connected is closed here, so a failure leaks no descriptor.
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return kNone;
    }
    setNoDelay(fd);
    return fd;
}

Handle listenLoopback(int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, backlog) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return kNone;
    }
    // The listener gets no TCP_NODELAY; acceptNext sets it on each accepted socket instead.
    return fd;
}

Handle acceptNext(Handle listener) {
    const int fd = ::accept4(fdOf(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return kNone;
    }
    setNoDelay(fd);
    return fd;
}

void close(Handle socket) {
    ::close(fdOf(socket));
}

quint16 localPort(Handle socket) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fdOf(socket), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    return ntohs(addr.sin_port);
}

bool waitReadable(Handle socket, int ms) {
    pollfd p{fdOf(socket), POLLIN, 0};
    // poll also reports an error or a hang-up as ready, so a closed peer counts as readable; a
    // timeout (0) or an interrupted call (-1) counts as not readable.
    return ::poll(&p, 1, ms) > 0;
}

bool sendAll(Handle socket, const char* bytes, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n =
            ::send(fdOf(socket), bytes + done, static_cast<std::size_t>(size - done), MSG_NOSIGNAL);
        // An interrupted send is retried; a return of 0 or any other error ends with false.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

qint64 sendNoWait(Handle socket, const char* bytes, qint64 size) {
    const ssize_t n =
        ::send(fdOf(socket), bytes, static_cast<std::size_t>(size), MSG_DONTWAIT | MSG_NOSIGNAL);
    // -1, whether from full buffers or a failure, and 0 are both reported as 0.
    return n > 0 ? n : 0;
}

qint64 receive(Handle socket, char* into, qint64 size, Wait wait) {
    const ssize_t n = ::recv(fdOf(socket), into, static_cast<std::size_t>(size),
                             wait == Wait::No ? MSG_DONTWAIT : 0);
    if (n >= 0) {
        return n;
    }
    // A return of 0 passes through as end of stream; an interruption or empty non-blocking read
    // gives kNothingYet, and any other error gives kFailed.
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? kNothingYet : kFailed;
}

}  // namespace rawsocket
