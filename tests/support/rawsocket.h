#pragma once

#include <QtGlobal>

// The raw peer's calls on the system's sockets: plain sockets on 127.0.0.1, one file per platform
// (rawsocket_posix.cpp, rawsocket_windows.cpp). Every socket is blocking unless a call says
// otherwise, has no Nagle delay, and never raises a signal.
namespace rawsocket {

// A descriptor on POSIX, a SOCKET on Windows.
using Handle = qintptr;
inline constexpr Handle kNone = -1;

// A socket connected to 127.0.0.1:port, or kNone.
Handle connectLoopback(quint16 port);
// A socket listening on 127.0.0.1 on a port the system chooses; kNone when that fails.
Handle listenLoopback(int backlog);
// The next connection waiting on `listener` (blocking), or kNone.
Handle acceptNext(Handle listener);
void close(Handle socket);
// The local port of `socket`, 0 when it has none.
quint16 localPort(Handle socket);

// Whether `socket` is readable (bytes, the end of the stream or an error wait) within `ms`.
bool waitReadable(Handle socket, int ms);

// Sends every byte, waiting as long as the system makes it; false when the connection fails.
bool sendAll(Handle socket, const char* bytes, qint64 size);
// Sends what the system takes at once: the number taken, 0 when the buffers are full or the
// connection has failed.
qint64 sendNoWait(Handle socket, const char* bytes, qint64 size);

enum class Wait { Yes, No };
// Reads at most `size` bytes: the number read, 0 at the end of the stream, kNothingYet when
// nothing waits (Wait::No) or a signal interrupted the call, kFailed when the connection failed.
inline constexpr qint64 kNothingYet = -1;
inline constexpr qint64 kFailed = -2;
qint64 receive(Handle socket, char* into, qint64 size, Wait wait);

}  // namespace rawsocket
