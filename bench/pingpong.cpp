/*
 * Times `rounds` round trips over loopback TCP between this process and a child it forks. Each
 * round, the parent writes a kMessage-byte message and waits for a kReply-byte answer. The child
 * accepts a single connection, answers every whole message until the parent closes the socket, and
 * then exits. The parent reaps the child and returns the elapsed seconds, or -1 when setup or any
 * round fails.
 */
#include "pingpong.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

namespace {

// The child reads exactly kMessage bytes before each reply, so the two sides stay in step only
// while both use these sizes.
constexpr int kMessage = 1003;
constexpr int kReply = 3;

// Calls `io` (one recv or send at the offset it is given, returning what the call returned)
// until n bytes have passed; a call cut short by a signal is made again. False when the socket
// fails or is closed.
template <typename Io>
bool passAll(int n, Io io) {
    int done = 0;
    while (done < n) {
        const ssize_t r = io(done);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        done += static_cast<int>(r);
    }
    return true;
}

bool readExactly(int fd, char* buf, int n) {
    return passAll(
        n, [&](int done) { return ::recv(fd, buf + done, static_cast<std::size_t>(n - done), 0); });
}

bool writeAll(int fd, const char* buf, int n) {
    return passAll(n, [&](int done) {
        return ::send(fd, buf + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
    });
}

void noDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

double pingPongSeconds(std::int64_t rounds) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address has port 0, so the kernel picks a free port. getsockname writes that port back
    // into addr, which the connect below then uses.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listener);
        return -1;
    }
    // Forked after listen, so the child inherits the listening socket and can accept the parent's
    // connection. The parent then drops its own copy.
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(listener);
        return -1;
    }
    if (child == 0) {
        // The answering side: one reply per whole message, as a receiver answers each chunk.
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            ::_exit(1);
        }
        noDelay(fd);
        char buf[kMessage];
        const char reply[kReply] = {'^', '&', '*'};
        // The loop ends when the parent closes its end and recv returns 0. _exit leaves without
        // running exit handlers or flushing stdio buffers copied from the parent.
        while (readExactly(fd, buf, kMessage) && writeAll(fd, reply, kReply)) {
        }
        ::_exit(0);
    }
    ::close(listener);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    noDelay(fd);
    char message[kMessage];
    std::memset(message, 'x', sizeof message);
    char reply[kReply];
    // The clock covers only the rounds, not the bind, fork or connect.
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (std::int64_t i = 0; i < rounds && ok; ++i) {
        ok = writeAll(fd, message, kMessage) && readExactly(fd, reply, kReply);
    }
    const auto end = std::chrono::steady_clock::now();
    ::close(fd);
    ::waitpid(child, nullptr, 0);
    // The child's own loop ends on the close above, so this wait returns once it exits. A failed
    // round yields -1, never a partial time.
    return ok ? std::chrono::duration<double>(end - start).count() : -1;
}
