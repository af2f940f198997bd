// The endpoints' sockets on Windows: Winsock 2. A SOCKET is a kernel handle, not a number from a
// small table of descriptors, and Windows has no SIGPIPE: a send to a peer that has gone fails
// with an error and nothing else happens.
// winsock2.h comes before the others, which need what it declares.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>
// clang-format on

#include <climits>

#include "socketsystem.h"

namespace socketsystem {

namespace {

// TCP options of ws2ipdef.h that MinGW-w64's headers do not name yet.
constexpr int kTcpMaxRetransmitSeconds = 5;  // TCP_MAXRT, Windows Vista and later
constexpr int kTcpKeepAliveCount = 16;       // TCP_KEEPCNT, Windows 10 1703 and later
// The keep-alive probes Windows sends before it gives up, where their count cannot be set.
constexpr int kFixedKeepAliveProbes = 10;

SOCKET socketOf(Handle socket) {
    return static_cast<SOCKET>(socket);
}

Failure failureOf(int error) {
    switch (error) {
        case WSAEWOULDBLOCK:
            return Failure::WouldBlock;
        case WSAEINTR:
            return Failure::Interrupted;
        // Windows reports a waiting connection that its peer reset before it was accepted as
        // WSAECONNRESET from accept().
        case WSAECONNRESET:
        case WSAECONNABORTED:
            return Failure::PeerVanished;
        case WSAEMFILE:
        case WSAENOBUFS:
            return Failure::Exhausted;
        default:
            return Failure::Other;
    }
}

Failure lastFailure() {
    return failureOf(::WSAGetLastError());
}

// Winsock is started once for the whole process and stays up until it ends (the system releases
// it then); the toolkit's own sockets start it too, which Winsock counts.
bool winsockReady() {
    static const bool ready = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

// Programs started from this one do not inherit the socket, as with SOCK_CLOEXEC.
void keepFromChildren(SOCKET socket) {
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

void setKeepAliveTimes(SOCKET socket, ULONG idleMs, ULONG intervalMs) {
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = idleMs;
    values.keepaliveinterval = intervalMs;
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
               nullptr);
}

}  // namespace

Handle openStream() {
    if (!winsockReady()) {
        return kNoSocket;
    }
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return kNoSocket;
    }
    keepFromChildren(socket);
    return static_cast<Handle>(socket);
}

void closeSocket(Handle socket) {
    ::closesocket(socketOf(socket));
}

bool setNonBlocking(Handle socket) {
    u_long on = 1;
    return ::ioctlsocket(socketOf(socket), FIONBIO, &on) == 0;
}

std::optional<quint16> listenOnEveryInterface(Handle handle, quint16 port) {
    const SOCKET socket = socketOf(handle);
    // SO_REUSEADDR is not set: on Windows it would let this socket take a port that another
    // program listens on. Exclusive use makes a taken port refused, as on Linux, and keeps
    // other programs from taking ours. A port whose connections were only just closed is free
    // on Windows without any option. Unlike Linux, Windows keeps an exclusive port from being
    // listened on again while connections accepted on it earlier are still open.
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    int len = sizeof addr;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(socket, SOMAXCONN) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return std::nullopt;
    }
    return ntohs(addr.sin_port);
}

Result<Handle> acceptNext(Handle listener) {
    const SOCKET socket = ::accept(socketOf(listener), nullptr, nullptr);
    if (socket == INVALID_SOCKET) {
        return {kNoSocket, lastFailure()};
    }
    keepFromChildren(socket);
    // An accepted socket takes over the listener's non-blocking mode, but it is set here all the
    // same, so that this does not depend on how the listener is watched.
    if (!setNonBlocking(static_cast<Handle>(socket))) {
        ::closesocket(socket);
        return {kNoSocket, Failure::Other};
    }
    return {static_cast<Handle>(socket), std::nullopt};
}

// Sockets are kernel handles: they take no number from the table of descriptors from which the
// program opens its files (the C runtime's), and a process may hold millions of handles. What a
// crowd of peers can use up is the system's memory for sockets, which accept() reports as
// WSAENOBUFS and the server meets by pausing. So no connection is turned away for a reserve.
bool takesFromReserve(Handle, int) {
    return false;
}

std::optional<Failure> connectTo(Handle socket, Endpoint to) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(to.port);
    addr.sin_addr.s_addr = htonl(to.address);
    if (::connect(socketOf(socket), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        return std::nullopt;
    }
    return lastFailure() == Failure::Interrupted ? Failure::Interrupted : Failure::Other;
}

bool awaitConnect(Handle handle) {
    // No signal interrupts a blocking connect on Windows, so this is not reached in practice.
    // Windows tells a failed attempt in the exception set, not as writable.
    const SOCKET socket = socketOf(handle);
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    if (::select(0, nullptr, &writable, &failed, nullptr) <= 0) {
        return false;
    }
    int error = 0;
    int len = sizeof error;
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) == 0 &&
           error == 0;
}

Result<qint64> sendSome(Handle socket, const char* bytes, qint64 size) {
    const int count = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const int n = ::send(socketOf(socket), bytes, count, 0);
    if (n == SOCKET_ERROR) {
        return {0, lastFailure()};
    }
    return {n, std::nullopt};
}

Result<qint64> receive(Handle socket, char* into, qint64 size) {
    const int count = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const int n = ::recv(socketOf(socket), into, count, 0);
    if (n == SOCKET_ERROR) {
        return {0, lastFailure()};
    }
    return {n, std::nullopt};
}

// Only the sending direction is shut down: a socket shut down for receiving is never told readable
// again, so its end would not be reported. A connection that the peer reset (the usual reason
// for the failed write) is reported by the next read; for any other failure the peer gets the
// end of the stream and its close is reported.
void endAfterFailedWrite(Handle socket) {
    ::shutdown(socketOf(socket), SD_SEND);
}

const bool kNotifiersTellBreaks = false;

std::optional<Endpoint> peerOf(Handle socket) {
    sockaddr_in addr{};
    int len = sizeof addr;
    if (::getpeername(socketOf(socket), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        addr.sin_family != AF_INET) {
        return std::nullopt;
    }
    return Endpoint{ntohl(addr.sin_addr.s_addr), ntohs(addr.sin_port)};
}

void setNoDelay(Handle socket) {
    const int one = 1;
    ::setsockopt(socketOf(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                 sizeof one);
}

// What Windows has of the link check:
// - the keep-alive times, per socket, through SIO_KEEPALIVE_VALS (every version);
// - the probe count, through TCP_KEEPCNT, since Windows 10 1703; before, Windows sends ten
//   probes, and the interval is shortened so that ten of them take as long as the count asked
//   for would have: an idle connection to a peer that has gone ends after the same time;
// - no user time-out that covers the probes. TCP_MAXRT bounds, in whole seconds, how long sent
//   bytes are retransmitted before the connection ends, which is the user time-out's part for a
//   connection with bytes in flight. An idle connection ends when its probes go unanswered:
//   after idleSeconds + probes × intervalSeconds (40 s with the defaults), where Linux ends it
//   at the user time-out (45 s) at the latest.
void applyLinkCheck(Handle handle, int idleSeconds, int intervalSeconds, int probes,
                    int userTimeoutMs) {
    const SOCKET socket = socketOf(handle);
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    const auto idleMs = static_cast<ULONG>(idleSeconds) * 1000;
    const auto intervalMs = static_cast<ULONG>(intervalSeconds) * 1000;
    setKeepAliveTimes(socket, idleMs, intervalMs);
    if (::setsockopt(socket, IPPROTO_TCP, kTcpKeepAliveCount,
                     reinterpret_cast<const char*>(&probes), sizeof probes) != 0) {
        setKeepAliveTimes(socket, idleMs,
                          intervalMs * static_cast<ULONG>(probes) / kFixedKeepAliveProbes);
    }
    const int retransmitSeconds = (userTimeoutMs + 999) / 1000;
    ::setsockopt(socket, IPPROTO_TCP, kTcpMaxRetransmitSeconds,
                 reinterpret_cast<const char*>(&retransmitSeconds), sizeof retransmitSeconds);
}

}  // namespace socketsystem
