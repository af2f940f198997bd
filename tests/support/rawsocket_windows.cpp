// winsock2.h comes before windows.h, which would otherwise bring the older winsock.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <climits>

#include "rawsocket.h"

namespace rawsocket {

namespace {

SOCKET socketOf(Handle socket) {
    return static_cast<SOCKET>(socket);
}

// Starts Winsock on first use through a function-local static, so WSAStartup runs once per process
// even across threads. Its result is kept, so a failed start is not retried, and every call that
// creates a socket checks it first.
bool winsockReady() {
    static const bool ready = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

sockaddr_in loopback(quint16 port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

void setNoDelay(SOCKET socket) {
    const int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// FIONBIO takes a nonzero value for non-blocking, so blocking true passes 0.
void setBlocking(SOCKET socket, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
}

// Winsock send and recv take an int length, so larger sizes are clamped; for example,
// 3,000,000,000 becomes 2,147,483,647, and sendAll sends the rest in later rounds.
int countOf(qint64 size) {
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

}  // namespace

// Winsock has no SOCK_CLOEXEC or accept4 flags, so sockets here only get TCP_NODELAY after
// connecting or accepting.
Handle connectLoopback(quint16 port) {
    if (!winsockReady()) {
        return kNone;
    }
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in addr = loopback(port);
    if (socket == INVALID_SOCKET ||
        ::connect(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (socket != INVALID_SOCKET) {
            ::closesocket(socket);
        }
        return kNone;
    }
    setNoDelay(socket);
    return static_cast<Handle>(socket);
}

Handle listenLoopback(int backlog) {
    if (!winsockReady()) {
        return kNone;
    }
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in addr = loopback(0);
    if (socket == INVALID_SOCKET ||
        ::bind(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(socket, backlog) != 0) {
        if (socket != INVALID_SOCKET) {
            ::closesocket(socket);
        }
        return kNone;
    }
    // As on POSIX, the listener keeps the default delay; accepted sockets get TCP_NODELAY in
    // acceptNext.
    return static_cast<Handle>(socket);
}

Handle acceptNext(Handle listener) {
    const SOCKET socket = ::accept(socketOf(listener), nullptr, nullptr);
    if (socket == INVALID_SOCKET) {
        return kNone;
    }
    setNoDelay(socket);
    return static_cast<Handle>(socket);
}

void close(Handle socket) {
    ::closesocket(socketOf(socket));
}

quint16 localPort(Handle socket) {
    sockaddr_in addr{};
    int len = sizeof addr;
    if (::getsockname(socketOf(socket), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return 0;
    }
    return ntohs(addr.sin_port);
}

bool waitReadable(Handle socket, int ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socketOf(socket), &readable);
    // The timeout is split into seconds and microseconds; for example, 1500 ms becomes {1,
    // 500000}.
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    // Winsock ignores select's first argument. A closed or failed connection also marks the socket
    // readable, matching the POSIX poll.
    return ::select(0, &readable, nullptr, nullptr, &limit) > 0;
}

bool sendAll(Handle socket, const char* bytes, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        // Flags are 0 because Windows has no SIGPIPE to suppress.
        const int n = ::send(socketOf(socket), bytes + done, countOf(size - done), 0);
        // SOCKET_ERROR (negative) and 0 both end the send with false.
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

// Winsock has no per-call MSG_DONTWAIT: the socket is non-blocking for the one call.
qint64 sendNoWait(Handle socket, const char* bytes, qint64 size) {
    setBlocking(socketOf(socket), false);
    const int n = ::send(socketOf(socket), bytes, countOf(size), 0);
    // Always restores blocking mode rather than the earlier state, relying on every socket here
    // being blocking between calls.
    setBlocking(socketOf(socket), true);
    return n > 0 ? n : 0;
}

qint64 receive(Handle socket, char* into, qint64 size, Wait wait) {
    if (wait == Wait::No) {
        setBlocking(socketOf(socket), false);
    }
    const int n = ::recv(socketOf(socket), into, countOf(size), 0);
    // The error is read before ioctlsocket runs, so restoring blocking mode cannot replace it.
    const int error = n < 0 ? ::WSAGetLastError() : 0;
    if (wait == Wait::No) {
        setBlocking(socketOf(socket), true);
    }
    if (n >= 0) {
        return n;
    }
    // An empty non-blocking read (WSAEWOULDBLOCK) or an interruption gives kNothingYet; any other
    // error gives kFailed.
    return error == WSAEWOULDBLOCK || error == WSAEINTR ? kNothingYet : kFailed;
}

}  // namespace rawsocket
