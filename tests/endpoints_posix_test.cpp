// The endpoints' cases that need POSIX itself: the open-file limit (setrlimit) and a signal that
// interrupts a blocking connect. Windows has neither: its sockets take no descriptors from a
// table with a limit that a test could lower, and no signal interrupts a call there. So this file
// is built on POSIX systems only.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>

#include "rawpeer.h"
#include "serverevents.h"
#include "streamclient.h"
#include "streamserver.h"
#include "testutil.h"

namespace {

using testutil::waitUntil;

double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The lowest descriptor number free at the moment.
int lowestFreeDescriptor() {
    const int fd = ::dup(0);
    ::close(fd);
    return fd;
}

// A server with peers waiting to be accepted, and the open-file limit lowered under it; the limit
// comes back at the end of the test.
class CrowdedServer : public ::testing::Test {
protected:
    // `count` peers connect, then the limit leaves `room` descriptors free.
    void crowd(int count, int room) {
        for (int i = 0; i < count; ++i) {
            peers.push_back(std::make_unique<RawPeer>());
            ASSERT_TRUE(peers.back()->connectTo(server.listeningPort()));
        }
        // The sanitizers look up a class the first time they check a call on one of its objects,
        // and the look-up opens a file: each class that is first called under the limit is
        // called once before it (the loop without running it, which would accept the peers).
        QEventLoop loop;
        EXPECT_FALSE(loop.isRunning());
        QSocketNotifier notifier(peers.front()->handle(), QSocketNotifier::Write);
        notifier.setEnabled(false);
        QTimer timer;
        timer.stop();
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before_), 0);
        rlimit lowered = before_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFreeDescriptor() + room);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        limit = static_cast<int>(lowered.rlim_cur);
    }
    void restoreLimit() {
        if (limit > 0) {
            ::setrlimit(RLIMIT_NOFILE, &before_);
            limit = 0;
        }
    }
    void TearDown() override { restoreLimit(); }

    // Runs the event loop for `ms` milliseconds and gives the processor time it took.
    static double cpuOfLoop(int ms) {
        const double cpuBefore = threadCpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        return threadCpuSeconds() - cpuBefore;
    }

    StreamServer server{0};
    ServerEvents events{server};
    std::vector<std::unique_ptr<RawPeer>> peers;
    int limit = 0;

private:
    rlimit before_{};
};

// With no descriptor left for a waiting connection, the server does not ask the system again and
// again; once descriptors are free, the waiting peers and a new one are accepted.
TEST_F(CrowdedServer, no_descriptor_left_does_not_spin_and_accepting_resumes) {
    crowd(20, 0);
    const double cpu = cpuOfLoop(1000);
    std::printf("[ figures ] CPU used in 1 s with no descriptor left: %.3f s\n", cpu);
    EXPECT_TRUE(events.entered.isEmpty());
    EXPECT_LT(cpu, 0.3) << "the server kept asking for connections it cannot take";

    // Descriptors are free again: the waiting peers are taken (and leave).
    restoreLimit();
    peers.clear();
    const bool drained = waitUntil([&] { return events.left.size() == 20; }, 5000);
    RawPeer late;
    const bool lateConnected = late.connectTo(server.listeningPort());
    const bool lateEntered = waitUntil([&] { return events.entered.size() == 21; }, 5000);
    EXPECT_TRUE(drained) << events.entered.size() << " entered, " << events.left.size() << " left";
    EXPECT_TRUE(lateConnected);
    EXPECT_TRUE(lateEntered);
}

// Connections never take the program's last descriptors: past a reserve, a peer is turned away,
// so that the program can still open its file, start a thread or show a dialog; the others are
// not asked for again and again meanwhile.
TEST_F(CrowdedServer, connections_leave_a_reserve_of_descriptors) {
    crowd(30, 64 + 10);  // room for ten connections above the reserve of 64
    const double cpuBefore = threadCpuSeconds();
    int turnedAway = 0;
    waitUntil(
        [&] {
            turnedAway = 0;
            for (const auto& peer : peers) {
                turnedAway += peer->waitClosed(1) ? 1 : 0;
            }
            return turnedAway == 20;
        },
        10000);
    const double cpu = threadCpuSeconds() - cpuBefore;
    const int spare = ::dup(0);
    ::close(spare);
    const int unused = limit - spare;
    restoreLimit();

    EXPECT_EQ(events.entered.size(), 10);
    EXPECT_EQ(turnedAway, 20);
    EXPECT_GE(unused, 64) << "connections took the descriptors the program keeps for itself";
    EXPECT_LT(cpu, 1.0) << "the server kept asking for connections it turns away";
}

extern "C" void ignoreSignal(int) {}

// A blocking connect to a listener whose queue is full, interrupted by a signal while it waits.
// A listener with a full queue drops new connection requests, so the connect blocks until the
// queue has room again (the request is sent again after about a second). `then` runs on a helper
// thread once the signal has come, and decides how the attempt under way ends.
bool interruptedConnect(const std::function<void(int listener)>& then) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 0) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ADD_FAILURE() << "no listener";
        return false;
    }
    const quint16 port = ntohs(addr.sin_port);
    RawPeer filler;
    EXPECT_TRUE(filler.connectTo(port));

    struct sigaction quiet {};
    quiet.sa_handler = ignoreSignal;  // no SA_RESTART: the connect returns EINTR
    struct sigaction before {};
    EXPECT_EQ(::sigaction(SIGUSR1, &quiet, &before), 0);
    const pthread_t caller = ::pthread_self();
    std::thread helper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::pthread_kill(caller, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        then(listener);
    });
    StreamClient client;
    const bool connected = client.connectTo(QStringLiteral("127.0.0.1"), port);
    helper.join();
    ::sigaction(SIGUSR1, &before, nullptr);
    ::close(listener);
    EXPECT_EQ(client.isConnected(), connected);
    EXPECT_EQ(client.send("x"), connected);
    return connected;
}

// A signal that interrupts a blocking connect does not end the attempt; the client waits for it
// instead of starting another, and reports how that attempt ended.
TEST(StreamClient, a_connect_interrupted_by_a_signal_waits_for_the_attempt_under_way) {
    EXPECT_TRUE(interruptedConnect([](int listener) {
        ::close(::accept(listener, nullptr, nullptr));  // room for the waiting request
        ::close(::accept(listener, nullptr, nullptr));
    })) << "the attempt succeeded";
    // The listener goes away: the request that is sent again is refused.
    EXPECT_FALSE(interruptedConnect([](int listener) { ::shutdown(listener, SHUT_RDWR); }))
        << "the attempt failed";
}

}  // namespace
