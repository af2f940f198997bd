#pragma once

#include <QtGlobal>
#include <optional>

// What the endpoints need of the system's sockets, and nothing else: IPv4 stream sockets only.
// Internal to this folder. Each platform defines these in a file of its own, which the build
// chooses: socketsystem_posix.cpp (BSD sockets) and socketsystem_windows.cpp (Winsock 2). The
// endpoints keep every rule of their own (reading in slices, the write queue, pausing the
// listener) and ask this layer only what the system did.
namespace socketsystem {

// A socket as the system names it: a descriptor on POSIX, a SOCKET handle on Windows. Both fit
// in qintptr, which is what QSocketNotifier takes.
using Handle = qintptr;
// No socket. Winsock's INVALID_SOCKET (all bits set) is this value too.
inline constexpr Handle kNoSocket = -1;

// Why a call failed, in the terms the endpoints act on.
enum class Failure {
    WouldBlock,    // a non-blocking call found nothing to do now
    Interrupted,   // a signal interrupted the call; the same call may be made again
    PeerVanished,  // a waiting connection went away before it was accepted; ask for the next
    Exhausted,     // no descriptor or no memory for a new socket: asking again at once fails again
    Other,         // the connection is refused, reset, broken or timed out, or the call is wrong
};

// The outcome of a call that moves bytes or yields a socket: a count or a handle, or why not.
template <typename T>
struct Result {
    T value{};
    std::optional<Failure> failure;  // set when the call failed
    bool ok() const { return !failure; }
};

// An IPv4 address and port in host order.
struct Endpoint {
    quint32 address;
    quint16 port;
};

// A new IPv4 stream socket, blocking, that a program started from this one does not inherit;
// kNoSocket when the system has none to give. Makes the socket layer ready first, where the
// system needs that (once per process).
Handle openStream();
void closeSocket(Handle socket);
bool setNonBlocking(Handle socket);

// Binds `socket` to `port` on every local interface (0: a port the system chooses) and listens
// with the system's largest backlog; the port bound, or none. A port that another socket listens
// on is refused; a port whose earlier connections have only just been closed is not. (Windows
// also refuses a port while connections accepted on it earlier are still open.)
std::optional<quint16> listenOnEveryInterface(Handle socket, quint16 port);

// The next connection waiting on the listening `socket`, non-blocking and not inherited by
// programs started from this one.
Result<Handle> acceptNext(Handle listener);

// Whether `connection`, just accepted, would take one of the descriptors that the rest of the
// program keeps for itself (see the reserve in streamserver.cpp). The system hands out the lowest
// free descriptor number, so a number that high means that fewer than `reserve` are left.
bool takesFromReserve(Handle connection, int reserve);

// Starts connecting the blocking `socket` and waits as connect() does; Interrupted when a signal
// came meanwhile: the attempt then goes on in the system (see awaitConnect).
std::optional<Failure> connectTo(Handle socket, Endpoint to);
// Waits, however long it takes, for the connection attempt under way on `socket` to end, and
// tells whether it succeeded.
bool awaitConnect(Handle socket);

// Hands the system what it takes now of `size` bytes, without a signal for a closed peer.
Result<qint64> sendSome(Handle socket, const char* bytes, qint64 size);
// Reads what waits, at most `size` bytes; 0 when the peer has closed the connection.
Result<qint64> receive(Handle socket, char* into, qint64 size);
// Ends the connection after a write failed. On POSIX a read then gives what still waits, and
// then reports the end or the failure; on Windows see kNotifiersTellBreaks.
void endAfterFailedWrite(Handle socket);

// Whether the socket's notifiers tell a connection that broke, whatever they watch at the moment.
// On POSIX they do: a socket watched for writing alone becomes writable and the write fails, and
// after a failed write the socket becomes readable and the read reports the end. Winsock tells a
// reset only to a socket watched for reading at the moment it comes, and Windows discards what
// was left to read. So there a connection whose queue is full tries to write now and then, and a
// failed write ends the connection at once. Winsock also tells a peer's close once only, even
// while reading is paused (a handler running, say): there a connection reads as soon as it
// resumes whenever a notification came during the pause.
extern const bool kNotifiersTellBreaks;

// The address of the connection's peer, none when the system cannot tell it or it is not IPv4.
std::optional<Endpoint> peerOf(Handle socket);

// Sends every small write at once (no Nagle delay).
void setNoDelay(Handle socket);
// How a silent link is found out on a connected socket (see TcpConnection::LinkCheck): keep-alive
// probes after `idleSeconds` of quiet, every `intervalSeconds`, and the connection ends when
// `probes` of them, or sent bytes for `userTimeoutMs`, go unanswered. Each platform applies what
// it has of these and says in its file what it does instead of the rest.
void applyLinkCheck(Handle socket, int idleSeconds, int intervalSeconds, int probes,
                    int userTimeoutMs);

}  // namespace socketsystem
