// hostile-bench: the real Vesprad window (offscreen, in a child process of its own) against
// peers and loads that a hostile or broken network brings, with the figures that show whether
// the program holds: its resident memory, the longest time its event loop did not answer, the
// processor time it used, and whether a transfer that runs meanwhile arrives byte for byte.
//
//   hostile-bench [--flood BYTES] [--file BYTES] [--blind-acks N] [--connections N]
//                 [--hold-seconds S] [--json-only]
//
// Scenarios, each against a fresh Vesprad:
// - flood: a receiver takes a file while a newcomer writes BYTES of random bytes, and then
//   BYTES of "^&*", as fast as Vesprad takes them;
// - descriptors: Vesprad runs with an open-file limit of 256 while N connections are held
//   open, then a file is sent once they are closed;
// - blind acknowledgements: a receiver sends N acknowledgements after the header, and a
//   DoneMessage, and never reads.
// The peers here are plain blocking sockets that speak the wire format on their own. The last
// line is one JSON object. The exit status is 1 when a transfer did not arrive intact or
// Vesprad reported a file as sent that was not taken; it fails nothing on a figure.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "benchoptions.h"
#include "benchprompts.h"
#include "desktoplook.h"
#include "eventloop.h"
#include "sender/mainwindow.h"
#include "streamserver.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- The child: Vesprad's real window, driven by lines on its standard input ----------------

// Commands: "send <path>" types the path and clicks 发送; "stats" prints the longest stall of
// the event loop since the last "stats"; "quit" ends the program.
int runVesprad(int argc, char** argv) {
    eventloop::preferQtDispatcher();
    QApplication app(argc, argv);
    desktoplook::apply(app);
    // Message boxes are printed ("box <text>") as they open.
    BenchPrompts prompts;
    prompts.onMessage = [](const QString& text) {
        std::printf("box %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    };
    vesprad::MainWindow window(prompts, 0);
    window.show();
    QObject::connect(window.服务器1, &StreamServer::clientEntered, [](const QString& address) {
        std::printf("entered %s\n", qPrintable(address));
        std::fflush(stdout);
    });

    // A tick every 20 ms: the longest gap between two ticks, less the period, is the longest
    // time the window could not have answered a click.
    constexpr qint64 kTickMs = 20;
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestStallMs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStallMs = std::max(longestStallMs, sinceTick.restart() - kTickMs);
    });
    ticker.start(kTickMs);

    std::string line;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        if (c != '\n') {
            line += c;
            return;
        }
        if (line.rfind("send ", 0) == 0) {
            window.编辑框路径->setText(QString::fromStdString(line.substr(5)));
            window.按钮发送->click();
        } else if (line == "stats") {
            std::printf("stats stall_ms=%lld\n", static_cast<long long>(longestStallMs));
            std::fflush(stdout);
            longestStallMs = 0;
        } else if (line == "quit") {
            app.quit();
        }
        line.clear();
    });
    std::printf("port %u\n", window.服务器1->listeningPort());
    std::fflush(stdout);
    app.exec();
    window.close();
    return 0;
}

// ---- The parent: the peers and the measurements ----------------------------------------------

struct Child {
    pid_t pid = -1;
    int commands = -1;  // its standard input
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;

    void command(const std::string& text) {
        const std::string line = text + "\n";
        if (::write(commands, line.data(), line.size()) < 0) {
            std::perror("hostile-bench: command");
        }
    }
    // The first line from `from` on that begins with `prefix`, waiting up to `limit`.
    std::optional<std::string> waitFor(const std::string& prefix, std::size_t from,
                                       std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        std::optional<std::string> found;
        changed.wait_for(lock, limit, [&] {
            for (std::size_t i = from; i < lines.size(); ++i) {
                if (lines[i].rfind(prefix, 0) == 0) {
                    found = lines[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::size_t lineCount() {
        std::lock_guard lock(mutex);
        return lines.size();
    }
    int boxes(const std::string& text, std::size_t from) {
        std::lock_guard lock(mutex);
        return static_cast<int>(
            std::count(lines.begin() + static_cast<long>(from), lines.end(), "box " + text));
    }
};

std::unique_ptr<Child> startVesprad(int argc, char** argv, rlim_t fileLimit) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
        std::perror("hostile-bench: pipe");
        std::exit(2);
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("hostile-bench: fork");
        std::exit(2);
    }
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        if (fileLimit > 0) {
            const rlimit limit{fileLimit, fileLimit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::_Exit(runVesprad(argc, argv));
    }
    ::close(in[0]);
    ::close(out[1]);
    auto child = std::make_unique<Child>();
    child->pid = pid;
    child->commands = in[1];
    child->reader = std::thread([c = child.get(), fd = out[0]] {
        std::string line;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    line += buffer[i];
                    continue;
                }
                std::lock_guard lock(c->mutex);
                c->lines.push_back(std::exchange(line, {}));
                c->changed.notify_all();
            }
        }
        ::close(fd);
    });
    return child;
}

void stopVesprad(Child& child) {
    if (child.pid < 0) {
        ::close(child.commands);
        child.reader.join();
        return;
    }
    child.command("quit");
    ::close(child.commands);
    // Bounded: a Vesprad that does not end in 10 s is killed.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
            child.pid = -1;
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    if (child.pid > 0) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
    }
    child.reader.join();
}

long procStatusKb(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == field) {
            status >> value;
            return value;
        }
        status.ignore(1 << 16, '\n');
    }
    return value;
}

double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    // After the command's ")": state is field 3; utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size() && fields.size() < 13) {
        const std::size_t space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    if (fields.size() < 13) {
        return -1;
    }
    return (std::stod(fields[11]) + std::stod(fields[12])) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    // Every blocking call on it is bounded.
    const timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

std::string addressOf(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

bool readExactly(int fd, char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, into, size, 0);
        if (n <= 0) {
            return false;
        }
        into += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::int32_t int32At(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    }
    return static_cast<std::int32_t>(v);
}

const char kMarker[] = "^&*";

// An honest receiver: takes the header and every chunk, acknowledges each, compares the bytes
// with `expected` and sends the DoneMessage at the end. True when the file arrived intact.
bool receiveFile(int fd, const std::string& expected, std::atomic<bool>& headerSeen) {
    char fixed[17];
    if (!readExactly(fd, fixed, sizeof fixed) ||
        int32At(fixed + 3) != static_cast<std::int32_t>(expected.size())) {
        return false;
    }
    const std::int32_t nameLength = int32At(fixed + 10);
    if (nameLength < 0 || nameLength > 4096) {
        return false;
    }
    std::string rest(static_cast<std::size_t>(nameLength) + 3, '\0');
    if (!readExactly(fd, rest.data(), rest.size())) {
        return false;
    }
    headerSeen = true;
    std::size_t received = 0;
    std::string chunk(1000, '\0');
    bool first = true;
    while (received < expected.size() || first) {
        const std::size_t size = std::min<std::size_t>(1000, expected.size() - received);
        if (!first) {
            char marker[3];
            if (!readExactly(fd, marker, 3) || std::memcmp(marker, kMarker, 3) != 0) {
                return false;
            }
        }
        if (!readExactly(fd, chunk.data(), size) ||
            expected.compare(received, size, chunk.data(), size) != 0) {
            return false;
        }
        received += size;
        first = false;
        if (!writeAll(fd, kMarker, 3)) {
            return false;
        }
    }
    return writeAll(fd, "^&*^&*", 6);
}

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = random();
        std::memcpy(&bytes[i], &v, 8);
    }
    return bytes;
}

struct Options {
    long long flood = 1LL << 30;
    long long file = 20LL << 20;
    long long blindAcks = 200000;
    int connections = 2000;
    int holdSeconds = 5;
    bool jsonOnly = false;
};

std::string tempFile(const std::string& bytes) {
    char path[] = "/tmp/hostile-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::fprintf(stderr, "hostile-bench: cannot write %s\n", path);
        std::exit(2);
    }
    ::close(fd);
    return path;
}

// Sends `file` from Vesprad to an honest receiver that connects now, and waits for the end.
struct TransferResult {
    bool intact = false;
    double seconds = 0;
};

TransferResult sendThrough(Child& vesprad, int port, const std::string& path,
                           const std::string& bytes, const std::function<void()>& meanwhile) {
    TransferResult result;
    const std::size_t from = vesprad.lineCount();
    const int fd = connectTo(port);
    if (fd < 0) {
        std::fprintf(stderr, "hostile-bench: cannot connect to Vesprad on port %d\n", port);
        return result;
    }
    if (!vesprad.waitFor("entered " + addressOf(fd), from, 10s)) {
        std::fprintf(stderr, "hostile-bench: Vesprad did not take the receiver\n");
        ::close(fd);
        return result;
    }
    std::atomic<bool> headerSeen = false;
    const auto start = Clock::now();
    std::thread receiver([&] { result.intact = receiveFile(fd, bytes, headerSeen); });
    vesprad.command("send " + path);
    for (int i = 0; i < 1000 && !headerSeen; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    meanwhile();
    receiver.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.intact = result.intact && vesprad.waitFor("box 文件发送完成!", from, 10s).has_value();
    ::close(fd);
    return result;
}

int stallMs(Child& vesprad) {
    const std::size_t from = vesprad.lineCount();
    vesprad.command("stats");
    const auto line = vesprad.waitFor("stats ", from, 10s);
    return line ? std::atoi(line->c_str() + std::strlen("stats stall_ms=")) : -1;
}

int port(Child& vesprad) {
    const auto line = vesprad.waitFor("port ", 0, 20s);
    if (!line) {
        std::fprintf(stderr, "hostile-bench: Vesprad did not start\n");
        std::exit(2);
    }
    return std::atoi(line->c_str() + 5);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&] { return std::atoll(optionValue(argc, argv, i, "hostile-bench")); };
        if (arg == "--flood") {
            o.flood = value();
        } else if (arg == "--file") {
            o.file = value();
        } else if (arg == "--blind-acks") {
            o.blindAcks = value();
        } else if (arg == "--connections") {
            o.connections = static_cast<int>(value());
        } else if (arg == "--hold-seconds") {
            o.holdSeconds = static_cast<int>(value());
        } else if (arg == "--json-only") {
            o.jsonOnly = true;
        } else {
            std::fprintf(stderr,
                         "usage: hostile-bench [--flood BYTES] [--file BYTES] [--blind-acks N] "
                         "[--connections N] [--hold-seconds S] [--json-only]\n");
            return 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto say = [&](const char* format, auto... args) {
        if (!o.jsonOnly) {
            std::printf(format, args...);
            std::fflush(stdout);
        }
    };
    bool failed = false;
    const std::string bytes = randomBytes(static_cast<std::size_t>(o.file), 1);
    const std::string path = tempFile(bytes);

    // Flood: random bytes, then markers, from a newcomer while a file goes to another receiver.
    struct FloodFigures {
        long idleKb, peakKb;
        int stall;
        bool intact;
        double transferSeconds, floodSeconds;
        long long flooded;
    };
    std::vector<FloodFigures> floods;
    for (const char* kind : {"random", "markers"}) {
        auto vesprad = startVesprad(argc, argv, 0);
        const int p = port(*vesprad);
        std::this_thread::sleep_for(500ms);
        stallMs(*vesprad);  // the start's own stall does not count
        FloodFigures f{};
        f.idleKb = procStatusKb(vesprad->pid, "VmRSS:");
        std::thread flooder;
        std::atomic<long long> flooded = 0;
        double floodSeconds = 0;
        const TransferResult t = sendThrough(*vesprad, p, path, bytes, [&] {
            flooder = std::thread([&] {
                const int fd = connectTo(p);
                if (fd < 0) {
                    return;
                }
                std::string block =
                    std::string(kind) == "random" ? randomBytes(1 << 20, 2) : std::string();
                while (block.size() < (1u << 20)) {
                    block += kMarker;
                }
                const auto start = Clock::now();
                while (flooded < o.flood) {
                    const auto n = std::min<long long>(o.flood - flooded,
                                                       static_cast<long long>(block.size()));
                    if (!writeAll(fd, block.data(), static_cast<std::size_t>(n))) {
                        break;
                    }
                    flooded += n;
                }
                floodSeconds = std::chrono::duration<double>(Clock::now() - start).count();
                ::close(fd);
            });
        });
        if (flooder.joinable()) {
            flooder.join();
        }
        f.stall = stallMs(*vesprad);
        f.peakKb = procStatusKb(vesprad->pid, "VmHWM:");
        f.intact = t.intact;
        f.transferSeconds = t.seconds;
        f.floodSeconds = floodSeconds;
        f.flooded = flooded;
        failed = failed || !t.intact;
        say("flood of %s bytes (%lld MB in %.1f s): Vesprad idle %ld kB, peak %ld kB (+%ld kB); "
            "longest stall %d ms; transfer of %lld bytes meanwhile %s in %.2f s\n",
            kind, f.flooded / 1000000, f.floodSeconds, f.idleKb, f.peakKb, f.peakKb - f.idleKb,
            f.stall, o.file, t.intact ? "intact" : "NOT INTACT", t.seconds);
        floods.push_back(f);
        stopVesprad(*vesprad);
    }

    // Descriptors: Vesprad may hold 256 files while many connections are held against it.
    double cpuShare = -1;
    int descriptorStall = -1;
    bool afterwardsIntact = false;
    {
        rlimit own{};
        ::getrlimit(RLIMIT_NOFILE, &own);
        own.rlim_cur = own.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &own);
        auto vesprad = startVesprad(argc, argv, 256);
        const int p = port(*vesprad);
        std::vector<int> held;
        for (int i = 0; i < o.connections; ++i) {
            const int fd = connectTo(p);
            if (fd < 0) {
                break;
            }
            held.push_back(fd);
        }
        std::this_thread::sleep_for(1s);
        stallMs(*vesprad);
        const double before = cpuSeconds(vesprad->pid);
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(o.holdSeconds));
        const double used = cpuSeconds(vesprad->pid) - before;
        cpuShare = used / std::chrono::duration<double>(Clock::now() - start).count();
        descriptorStall = stallMs(*vesprad);
        int status = 0;
        if (::waitpid(vesprad->pid, &status, WNOHANG) == vesprad->pid) {
            say("descriptors: Vesprad ended while the connections were held (%s %d)\n",
                WIFSIGNALED(status) ? "signal" : "exit status",
                WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
            vesprad->pid = -1;
        }
        for (const int fd : held) {
            ::close(fd);
        }
        std::this_thread::sleep_for(1s);
        const std::string small = bytes.substr(0, std::min<std::size_t>(bytes.size(), 1 << 20));
        const std::string smallPath = tempFile(small);
        afterwardsIntact = sendThrough(*vesprad, p, smallPath, small, [] {}).intact;
        ::unlink(smallPath.c_str());
        failed = failed || !afterwardsIntact;
        say("descriptors: %zu connections held against a limit of 256 for %d s: Vesprad used "
            "%.1f %% of a core, longest stall %d ms; a file sent once they closed %s\n",
            held.size(), o.holdSeconds, cpuShare * 100, descriptorStall,
            afterwardsIntact ? "arrived intact" : "did NOT arrive intact");
        stopVesprad(*vesprad);
    }

    // Blind acknowledgements: a large file, a receiver that acknowledges without reading.
    long blindGrowthKb = -1;
    int blindDone = -1;
    {
        const std::string sparse = "/tmp/hostile-bench-sparse";
        { std::ofstream f(sparse, std::ios::binary | std::ios::trunc); }
        if (::truncate(sparse.c_str(), 300LL << 20) != 0) {
            std::perror("hostile-bench: truncate");
            return 2;
        }
        auto vesprad = startVesprad(argc, argv, 0);
        const int p = port(*vesprad);
        const std::size_t from = vesprad->lineCount();
        const int fd = connectTo(p);
        vesprad->waitFor("entered " + addressOf(fd), from, 10s);
        std::this_thread::sleep_for(300ms);
        const long before = procStatusKb(vesprad->pid, "VmRSS:");
        vesprad->command("send " + sparse);
        std::this_thread::sleep_for(200ms);
        std::string acks;
        for (long long i = 0; i < o.blindAcks; ++i) {
            acks += kMarker;
        }
        acks += "^&*^&*";
        // The replies may not all fit into Vesprad's socket while it does not read them.
        std::thread writer([&] { writeAll(fd, acks.data(), acks.size()); });
        std::this_thread::sleep_for(std::chrono::seconds(o.holdSeconds));
        blindGrowthKb = procStatusKb(vesprad->pid, "VmRSS:") - before;
        blindDone = vesprad->boxes("文件发送完成!", from);
        ::shutdown(fd, SHUT_RDWR);
        writer.join();
        ::close(fd);
        failed = failed || blindDone != 0;
        say("blind acknowledgements: %lld Acks and a Done to a 300 MiB file, never read: Vesprad "
            "grew by %ld kB in %d s and showed \"文件发送完成!\" %d times\n",
            o.blindAcks, blindGrowthKb, o.holdSeconds, blindDone);
        stopVesprad(*vesprad);
        ::unlink(sparse.c_str());
    }
    ::unlink(path.c_str());

    std::printf(
        "{\"flood_random\": {\"idle_kb\": %ld, \"peak_kb\": %ld, \"stall_ms\": %d, "
        "\"intact\": %s}, \"flood_markers\": {\"idle_kb\": %ld, \"peak_kb\": %ld, "
        "\"stall_ms\": %d, \"intact\": %s}, \"descriptors\": {\"cpu_share\": %.3f, "
        "\"stall_ms\": %d, \"intact_after\": %s}, \"blind_acks\": {\"growth_kb\": %ld, "
        "\"done_boxes\": %d}}\n",
        floods[0].idleKb, floods[0].peakKb, floods[0].stall, floods[0].intact ? "true" : "false",
        floods[1].idleKb, floods[1].peakKb, floods[1].stall, floods[1].intact ? "true" : "false",
        cpuShare, descriptorStall, afterwardsIntact ? "true" : "false", blindGrowthKb, blindDone);
    return failed ? 1 : 0;
}
