#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tcpconnection.h"
#include "testutil.h"
#include "wiredengines.h"

namespace {

using testutil::waitUntil;

const QString kSent = QStringLiteral("文件发送完成!");
const QString kReceived = QStringLiteral("文件接收完成!");
const QString kSenderLost = QStringLiteral("接收方已断开，文件发送未完成!");
const QString kReceiverLost = QStringLiteral("连接已断开，文件接收未完成!");

// Two network namespaces joined by a veth pair, made by the test (it needs root). The test thread
// enters a namespace to make a socket there; a socket stays in the namespace it was made in.
class VethLink {
public:
    static constexpr const char* kSenderAddress = "10.213.8.1";

    VethLink() {
        original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (::unshare(CLONE_NEWNET) != 0) {
            why_ = "cannot make a network namespace (needs root or CAP_SYS_ADMIN)";
            return;
        }
        a_ = ::open("/proc/thread-self/ns/net", O_RDONLY);
        if (::unshare(CLONE_NEWNET) != 0) {
            why_ = "cannot make a second network namespace";
            enter(original_);
            return;
        }
        b_ = ::open("/proc/thread-self/ns/net", O_RDONLY);
        const std::string nsA = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(a_);
        const bool madeB =
            ::system(("ip link set lo up && ip link add vc-b type veth peer name vc-a"
                      " && ip link set vc-a netns " +
                      nsA +
                      " && ip addr add 10.213.8.2/24 dev vc-b"
                      " && ip link set vc-b up")
                         .c_str()) == 0;
        enter(a_);
        const bool madeA = madeB && ::system(
                                        "ip link set lo up && ip addr add 10.213.8.1/24 dev "
                                        "vc-a && ip link set vc-a up") == 0;
        enter(original_);
        if (!madeA) {
            why_ = "cannot make the veth pair with 'ip'";
        }
    }
    ~VethLink() {
        enter(original_);
        for (int fd : {a_, b_, original_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    VethLink(const VethLink&) = delete;
    VethLink& operator=(const VethLink&) = delete;

private:
    template <typename F>
    decltype(auto) in(int ns, F make) {
        enter(ns);
        struct Back {
            VethLink* link;
            ~Back() { link->enter(link->original_); }
        } back{this};
        return make();
    }

public:
    bool ok() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    // Runs `make` with the thread in the sender's (A) or the receiver's (B) namespace.
    template <typename F>
    auto inSender(F make) {
        return in(a_, make);
    }
    template <typename F>
    auto inReceiver(F make) {
        return in(b_, make);
    }
    // The receiver's end of the pair goes down or up.
    bool setReceiverLink(bool up) {
        return in(b_, [up] {
            return ::system(up ? "ip link set vc-b up" : "ip link set vc-b down") == 0;
        });
    }

private:
    void enter(int ns) {
        if (ns >= 0) {
            ::setns(ns, CLONE_NEWNET);
        }
    }

    int original_ = -1, a_ = -1, b_ = -1;
    std::string why_;
};

// A transfer between the real engines across the veth pair, with the link checks lowered so
// that a broken link shows within seconds.
class BrokenLink : public ::testing::Test {
protected:
    void SetUp() override {
        if (!link.ok()) {
            GTEST_SKIP() << "the link tests need two network namespaces: " << link.why();
        }
        TcpConnection::setLinkCheckForTesting({1, 1, 2, 3000});
        sender = link.inSender([] { return std::make_unique<SenderSide>(); });
        const quint16 port = sender->server.listeningPort();
        ASSERT_TRUE(link.inReceiver([&] {
            return receiver.client.connectTo(QString::fromLatin1(VethLink::kSenderAddress), port);
        }));
        ASSERT_TRUE(waitUntil([&] { return !sender->clientBox.text().isEmpty(); }));
        data = testutil::randomBytes(16 * 1024 * 1024, 8);
        target = dir.filePath(QStringLiteral("dst.bin"));
        receiver.prompts.saveAnswers.push_back(target);
        const QString source = dir.filePath(QStringLiteral("src.bin"));
        testutil::writeFile(source, data);
        // The link goes down from inside the event loop once the sender has sent 3 % of the file
        // (its bar moves with every chunk): both engines run on this thread, so no byte moves
        // between that moment and the link going down, however fast or slow this machine is.
        QObject::connect(&sender->bar, &QProgressBar::valueChanged, [this](int value) {
            if (value >= 3 && !linkDown) {
                linkDown = link.setReceiverLink(false);
            }
        });
        sender->pathBox.setText(source);
        sender->sendButton.click();
        ASSERT_TRUE(waitUntil([&] { return linkDown; }, 20000))
            << "the transfer did not start, or the link could not be taken down";
        ASSERT_FALSE(sender->prompts.showed(kSent))
            << "the file was sent before the link went down";
    }
    void TearDown() override {
        TcpConnection::setLinkCheckForTesting(TcpConnection::defaultLinkCheck());
    }

    VethLink link;
    QTemporaryDir dir;
    std::unique_ptr<SenderSide> sender;
    ReceiverSide receiver;
    QByteArray data;
    QString target;
    bool linkDown = false;
};

TEST_F(BrokenLink, a_link_that_goes_down_is_reported_by_both_sides_and_the_target_stays) {
    QElapsedTimer clock;
    clock.start();
    const bool bothReported = waitUntil(
        [&] { return !sender->prompts.messages.empty() && !receiver.prompts.messages.empty(); },
        20000);
    std::printf("[ figures ] reported after %.1f s (link checks lowered to a 3 s user time-out)\n",
                static_cast<double>(clock.elapsed()) / 1000);
    ASSERT_TRUE(bothReported);
    EXPECT_TRUE(sender->prompts.showed(kSenderLost));
    EXPECT_TRUE(receiver.prompts.showed(kReceiverLost));
    EXPECT_FALSE(sender->prompts.showed(kSent));
    EXPECT_FALSE(receiver.prompts.showed(kReceived));
    const QByteArray kept = testutil::readFile(target);
    EXPECT_LT(kept.size(), data.size());
    EXPECT_TRUE(data.startsWith(kept)) << "the target holds bytes that were not sent";
    ASSERT_TRUE(link.setReceiverLink(true));
    testutil::spin(500);
    EXPECT_TRUE(testutil::readFile(target) == kept) << "the target changed after the report";
}

TEST_F(BrokenLink, a_link_that_comes_back_soon_lets_the_transfer_finish) {
    testutil::spin(800);
    ASSERT_TRUE(link.setReceiverLink(true));
    ASSERT_TRUE(waitUntil([&] { return sender->prompts.showed(kSent); }, 60000))
        << "the sender did not finish";
    ASSERT_TRUE(waitUntil([&] { return receiver.prompts.showed(kReceived); }, 5000));
    EXPECT_EQ(sender->prompts.messages.size(), 1u);
    EXPECT_EQ(receiver.prompts.messages.size(), 1u);
    EXPECT_TRUE(testutil::readFile(target) == data);
}

}  // namespace
