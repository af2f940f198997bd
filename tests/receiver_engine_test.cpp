#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <optional>

#include "messages.h"
#include "rawpeer.h"
#include "receiver/savename.h"
#include "relay.h"
#include "testsystem.h"
#include "testutil.h"
#include "transferpair.h"
#include "wiretext.h"

namespace {

using Message = ScriptedPrompts::Message;
using testutil::waitUntil;

const QByteArray kAck = "^&*";
const QByteArray kDone = "^&*^&*";
const Message kReceived{QStringLiteral("文件接收完成!"), "OK"};
const Message kLost{QStringLiteral("连接已断开，文件接收未完成!"), QStringLiteral("提示")};
const Message kCannotCreate{QStringLiteral("无法创建文件，请另选保存位置!"),
                            QStringLiteral("提示")};
const Message kWriteFailed{QStringLiteral("写入文件失败，文件接收未完成!"), QStringLiteral("提示")};
const Message kNothingSent{QStringLiteral("发送方无法读取该文件，未接收任何数据。"),
                           QStringLiteral("提示")};
const Message kBadHeader{QStringLiteral("发送方发来的文件信息无效，连接已断开!"),
                         QStringLiteral("提示")};
const Message kSenderLost{QStringLiteral("接收方已断开，文件发送未完成!"), QStringLiteral("提示")};

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// A temporary folder whose folder "cwd" is the current folder for as long as it lives: where a
// cancelled save dialog puts the file.
class InTemporaryFolder {
protected:
    InTemporaryFolder() {
        QDir(dir.path()).mkdir("cwd");
        cwd = dir.filePath("cwd");
        oldCwd = QDir::currentPath();
        QDir::setCurrent(cwd);
    }
    ~InTemporaryFolder() { QDir::setCurrent(oldCwd); }

    QTemporaryDir dir;
    QString cwd;
    QString oldCwd;
};

// The receiver's engine as its window wires it (ReceiverSide), in a temporary current folder.
class ReceiverFixture : public ::testing::Test,
                        protected InTemporaryFolder,
                        protected ReceiverSide {
protected:
    bool received(std::size_t count, int ms = 5000) {
        return waitUntil([&] { return prompts.messages.size() >= count; }, ms);
    }
};

using testsystem::FileSizeLimit;

// ---------------------------------------------------------------------------------------------
// The real sender and receiver engines over 127.0.0.1.

class TransferTest : public ::testing::Test, protected InTemporaryFolder, protected TransferPair {
protected:
    TransferTest() { EXPECT_TRUE(connectDirectly()); }

    // Sends the file from the folder "from" and waits until both sides have reported.
    void transfer(const QString& name, const QByteArray& data, int ms = 10000) {
        QDir(dir.path()).mkdir("from");
        ASSERT_TRUE(TransferPair::transfer(dir.filePath("from/" + name), data, ms));
    }
};

// A file that is itself a recording of this protocol's conversation.
QByteArray recordedConversation() {
    const QByteArray data = testutil::randomBytes(2500, 7);
    return wire::buildHeader(2500, "r.bin", data.first(1000)) + kAck +
           wire::buildChunk(data.mid(1000, 1000)) + kAck + wire::buildChunk(data.mid(2000)) + kAck +
           kDone;
}

TEST_F(TransferTest, files_cross_one_connection_byte_for_byte) {
    struct Case {
        const char* label;
        QByteArray data;
    };
    const Case cases[] = {
        {"0", {}},
        {"1", testutil::randomBytes(1, 1)},
        {"1000", testutil::randomBytes(1000, 2)},
        {"1001", testutil::randomBytes(1001, 3)},
        {"2500", testutil::randomBytes(2500, 4)},
        {"1 MiB", testutil::randomBytes(1 << 20, 5)},
        {"markers", QByteArray("^&*").repeated(3001)},
        {"recording", recordedConversation()},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString target = dir.filePath(QStringLiteral("got%1.bin").arg(i++));
        receiver.prompts.saveAnswers.push_back(target);
        transfer("f.bin", c.data, 60000);
        EXPECT_EQ(receiver.prompts.saveSuggestions.back(), "f.bin");
        EXPECT_EQ(receiver.nameBox.text(), "f.bin");
        EXPECT_EQ(receiver.nameBox.toolTip(), QDir::toNativeSeparators(target));
        EXPECT_EQ(receiver.sizeBox.text(), QString::number(c.data.size()));
        EXPECT_EQ(receiver.bar.value(), c.data.isEmpty() ? 0 : 100);
        EXPECT_FALSE(receiver.connectButton.isEnabled());
        EXPECT_FALSE(receiver.timer.isActive());
        const QByteArray got = testutil::readFile(target);
        ASSERT_EQ(got.size(), c.data.size());
        EXPECT_TRUE(got == c.data);
    }
    // Nothing but the targets was left behind.
    QStringList expected{"cwd", "from"};
    for (int k = 0; k < i; ++k) {
        expected << QStringLiteral("got%1.bin").arg(k);
    }
    expected.sort();
    EXPECT_EQ(entries(dir.path()), expected);
    EXPECT_TRUE(entries(cwd).isEmpty());
}

TEST_F(TransferTest, cancel_saves_in_the_current_folder_beside_existing_files) {
    testutil::writeFile(cwd + "/report.txt", "mine");
    testutil::writeFile(cwd + "/report (1).txt", "mine too");
    struct Case {
        QString sent;
        QString saved;
    };
    const Case cases[] = {
        {QStringLiteral("测试文件.txt"), QStringLiteral("测试文件.txt")},
        {"report.txt", "report (2).txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.toStdString());
        const QByteArray data = testutil::randomBytes(1500, 9);
        transfer(c.sent, data);
        EXPECT_EQ(receiver.prompts.saveSuggestions.back(), c.sent);
        EXPECT_EQ(receiver.nameBox.text(), c.sent);
        EXPECT_EQ(receiver.nameBox.toolTip(), QDir::toNativeSeparators(cwd + "/" + c.saved));
        EXPECT_TRUE(testutil::readFile(cwd + "/" + c.saved) == data);
    }
    EXPECT_EQ(testutil::readFile(cwd + "/report.txt"), "mine");
    EXPECT_EQ(testutil::readFile(cwd + "/report (1).txt"), "mine too");
    EXPECT_EQ(entries(cwd).size(), 4);
}

TEST_F(TransferTest, the_size_box_edited_during_a_transfer_moves_the_limit) {
    struct Case {
        QString typed;
        qsizetype kept;  // an accepted chunk is written whole, even past the limit
        int progress;    // still taken from the announced length
    };
    const Case cases[] = {{"2500", 3000, 60}, {"abc", 1000, 20}};
    const QByteArray data = testutil::randomBytes(5000, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const QString target = dir.filePath("edited.bin");
        receiver.prompts.saveAnswers.push_back(target);
        receiver.prompts.whileOpen = [&] {
            if (static_cast<qsizetype>(receiver.prompts.messages.size()) <
                receiver.prompts.saveSuggestions.size()) {
                receiver.sizeBox.setText(c.typed);  // the user types while the dialog is open
            }
        };
        transfer("f.bin", data);
        EXPECT_TRUE(testutil::readFile(target) == data.first(c.kept));
        EXPECT_EQ(receiver.bar.value(), c.progress);
    }
}

// The receiver gives up on a file for a reason of its own: it tells its user, ends the
// connection, and the sender reports at once that the file did not go through. Each side shows
// one box, and a new connection then carries the next file.
class GiveUpTest : public TransferTest {
protected:
    struct Case {
        const char* label;
        qsizetype size;
        std::int64_t fileSizeLimit;  // 0: none
        QString target;
        Message reported;
    };

    void expectGivenUp(const Case& c) {
        SCOPED_TRACE(c.label);
        QDir(dir.path()).mkdir("from");
        const QByteArray data = testutil::randomBytes(c.size, 12);
        testutil::writeFile(dir.filePath("from/f.bin"), data);
        receiver.prompts.saveAnswers.push_back(c.target);
        const std::size_t senderBefore = sender.prompts.messages.size();
        const std::size_t receiverBefore = receiver.prompts.messages.size();
        {
            std::optional<FileSizeLimit> limit;
            if (c.fileSizeLimit > 0) {
                limit.emplace(c.fileSizeLimit);
                ASSERT_TRUE(limit->ok());
            }
            sender.pathBox.setText(dir.filePath("from/f.bin"));
            sender.sendButton.click();
            ASSERT_TRUE(waitUntil([&] {
                return sender.prompts.messages.size() > senderBefore &&
                       receiver.prompts.messages.size() > receiverBefore;
            }));
        }
        testutil::spin(150);
        ASSERT_EQ(receiver.prompts.messages.size(), receiverBefore + 1);
        EXPECT_EQ(receiver.prompts.messages.back(), c.reported);
        ASSERT_EQ(sender.prompts.messages.size(), senderBefore + 1);
        EXPECT_EQ(sender.prompts.messages.back(), kSenderLost);
        EXPECT_FALSE(receiver.client.isConnected());
        EXPECT_FALSE(receiver.timer.isActive());
        EXPECT_TRUE(sender.sendButton.isEnabled());
        EXPECT_FALSE(QFileInfo::exists(c.target));
        EXPECT_TRUE(receiver.nameBox.toolTip().isEmpty());
        // A new start of Corvane connects anew; here the same client does.
        const QString before = sender.clientBox.text();
        ASSERT_TRUE(receiver.client.connectTo("127.0.0.1", sender.server.listeningPort()));
        ASSERT_TRUE(waitUntil([&] { return sender.clientBox.text() != before; }));
    }

    void expectNextFileArrives() {
        receiver.prompts.saveAnswers.push_back(dir.filePath("f.bin"));
        const QByteArray data = testutil::randomBytes(1500, 13);
        transfer("f.bin", data);
        EXPECT_TRUE(testutil::readFile(dir.filePath("f.bin")) == data);
    }
};

TEST_F(GiveUpTest, a_receiver_that_cannot_create_its_file_ends_the_connection) {
    expectGivenUp({"cannot create", 1500, 0, dir.filePath("no/such/folder/f.bin"), kCannotCreate});
    expectNextFileArrives();
}

TEST_F(GiveUpTest, a_receiver_whose_disk_fills_ends_the_connection) {
    if (!FileSizeLimit::available()) {
        GTEST_SKIP() << "this system has no file size limit to stand in for a full disk";
    }
    const Case cases[] = {
        {"disk full mid-transfer", 300000, 100000, dir.filePath("full.bin"), kWriteFailed},
        {"disk full at the end", 4000, 1500, dir.filePath("end.bin"), kWriteFailed},
    };
    for (const Case& c : cases) {
        expectGivenUp(c);
    }
    expectNextFileArrives();
}

class RelayedTransferTest : public ::testing::Test,
                            protected InTemporaryFolder,
                            protected TransferPair {
protected:
    static constexpr int kSilenceMs = 400;

    RelayedTransferTest() {
        receiver.engine.setSilenceLimitForTesting(kSilenceMs);
        EXPECT_TRUE(connectThrough(relay.port()));
        QDir(dir.path()).mkdir("from");
    }

    Relay relay{sender.server.listeningPort()};
};

TEST_F(RelayedTransferTest, a_link_that_stops_carrying_is_given_up_and_the_target_kept) {
    const QString target = dir.filePath("kept.bin");
    testutil::writeFile(target, "mine");
    receiver.prompts.saveAnswers.push_back(target);
    testutil::writeFile(dir.filePath("from/f.bin"), testutil::randomBytes(4 << 20, 21));
    sender.pathBox.setText(dir.filePath("from/f.bin"));
    sender.sendButton.click();
    ASSERT_TRUE(waitUntil([&] { return receiver.engine.state().receivedCount >= 100000; }));
    relay.setForwarding(false);
    // Far below what TCP takes to notice: the relay still acknowledges every segment.
    ASSERT_TRUE(waitUntil([&] { return !receiver.prompts.messages.empty(); }, 10 * kSilenceMs));
    testutil::spin(100);
    ASSERT_EQ(receiver.prompts.messages.size(), 1U);
    EXPECT_EQ(receiver.prompts.messages.back(), kLost);
    EXPECT_FALSE(receiver.client.isConnected());
    EXPECT_FALSE(receiver.timer.isActive());
    EXPECT_EQ(testutil::readFile(target), "mine");
    EXPECT_EQ(entries(dir.path()), (QStringList{"cwd", "from", "kept.bin"}));
    // The relay passes the close on: the sender learns that the file did not go through.
    ASSERT_TRUE(waitUntil([&] { return !sender.prompts.messages.empty(); }));
    EXPECT_EQ(sender.prompts.messages.back(), kSenderLost);
}

// A slow link is not a broken one: pauses shorter than the limit, however many, and a save dialog
// left open for longer than it, break nothing.
TEST_F(RelayedTransferTest, a_slow_link_and_a_long_dialog_still_finish_identical) {
    relay.setPauseMs(kSilenceMs / 4);
    relay.setCutter([](Relay::Direction, qsizetype) { return qsizetype{400}; });
    const QString target = dir.filePath("slow.bin");
    receiver.prompts.saveAnswers.push_back(target);
    bool waited = false;
    receiver.prompts.whileOpen = [&] {
        if (!waited) {
            waited = true;
            testutil::spin(3 * kSilenceMs);
        }
    };
    const QByteArray data = testutil::randomBytes(6500, 22);
    ASSERT_TRUE(TransferPair::transfer(dir.filePath("from/f.bin"), data, 30000));
    EXPECT_TRUE(testutil::readFile(target) == data);
}

// ---------------------------------------------------------------------------------------------
// A raw test peer plays the sender, byte by byte as each test wants.

class RawSenderTest : public ReceiverFixture {
protected:
    RawSenderTest() { EXPECT_TRUE(reconnect()); }

    // The client connects to a new connection of the peer's, as a new start of Corvane would.
    bool reconnect() {
        const std::uint16_t port = peer.listen();
        return client.connectTo("127.0.0.1", port) && peer.accept();
    }

    // Nothing arrives within a short while.
    bool quiet() { return peer.read(1, 150).isEmpty(); }
    bool acked() { return peer.read(3) == kAck; }
    // A whole file in its header, saved at `target`; true when it was acknowledged and done.
    bool sendSmallFile(const QByteArray& name, const QByteArray& data, const QString& target) {
        prompts.saveAnswers.push_back(target);
        peer.write(wire::buildHeader(static_cast<std::int32_t>(data.size()), name, data));
        return peer.read(9) == kAck + kDone;
    }

    RawPeer peer;
};

TEST_F(RawSenderTest, a_negative_length_asks_nothing_and_finishes_at_the_next_tick) {
    for (const std::int32_t length : {-1, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(length);
        const std::size_t before = prompts.messages.size();
        peer.write(wire::buildHeader(length, "gone.txt", {}));
        EXPECT_EQ(peer.read(9), kAck + kDone);
        ASSERT_TRUE(received(before + 1));
        EXPECT_EQ(prompts.messages.back(), kNothingSent);
        EXPECT_TRUE(prompts.saveSuggestions.isEmpty());
        EXPECT_EQ(sizeBox.text(), QString::number(length));
        EXPECT_EQ(nameBox.text(), "gone.txt");
        EXPECT_EQ(bar.value(), 0);
        EXPECT_FALSE(timer.isActive());
    }
    EXPECT_TRUE(entries(cwd).isEmpty());
    EXPECT_TRUE(quiet());
}

TEST_F(RawSenderTest, bytes_that_cannot_begin_a_message_are_dropped) {
    // Each piece is its own notification; none is answered, none opens a dialog.
    const QByteArray pieces[] = {"^",
                                 "^&",
                                 "no marker here at all",
                                 kAck,
                                 "^&*garbage that is no header",
                                 QByteArray(5000, '\xFF')};
    for (const QByteArray& piece : pieces) {
        SCOPED_TRACE(testutil::hex(piece.first(std::min<qsizetype>(piece.size(), 16))));
        peer.write(piece);
        EXPECT_TRUE(quiet());
    }
    EXPECT_TRUE(prompts.saveSuggestions.isEmpty());
    EXPECT_TRUE(prompts.messages.empty());
    // A header after all that is read as usual.
    ASSERT_TRUE(sendSmallFile("a.txt", "hello", dir.filePath("a.txt")));
    EXPECT_EQ(prompts.saveSuggestions, QStringList{"a.txt"});
    EXPECT_EQ(testutil::readFile(dir.filePath("a.txt")), "hello");
}

TEST_F(RawSenderTest, a_name_length_past_the_name_takes_the_following_bytes) {
    QByteArray header = wire::buildHeader(5, "a.txt", "hello");
    header[wire::kNameLengthOffset] = 10;
    prompts.saveAnswers.push_back(dir.filePath("x"));
    peer.write(header);
    EXPECT_TRUE(quiet()) << "the header announced 35 bytes; 30 are here";
    peer.write("12345");
    EXPECT_EQ(peer.read(9), kAck + kDone);
    EXPECT_EQ(nameBox.text(), "a.txt^&*he");
    // Windows refuses "*" in a name; the name box still shows the name as sent.
    EXPECT_EQ(
        prompts.saveSuggestions,
        QStringList{thisFileSystem() == FileSystemKind::Windows ? "a.txt^&_he" : "a.txt^&*he"});
    EXPECT_EQ(testutil::readFile(dir.filePath("x")), "12345");
}

// A header whose name length no file has announces no file: no dialog, no acknowledgement,
// nothing written; the connection ends and the user is told, once, whatever follows it.
TEST_F(RawSenderTest, an_impossible_name_length_ends_the_connection) {
    struct Case {
        std::int32_t nameLength;
        bool underWay;  // a transfer had begun before it
    };
    const Case cases[] = {
        {-5, false},   {-1, false},         {std::numeric_limits<std::int32_t>::min(), false},
        {4097, false}, {2000000000, false}, {std::numeric_limits<std::int32_t>::max(), true}};
    testutil::writeFile(dir.filePath("target"), "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameLength);
        const std::size_t before = prompts.messages.size();
        const qsizetype asked = prompts.saveSuggestions.size();
        if (c.underWay) {
            prompts.saveAnswers.push_back(dir.filePath("target"));
            peer.write(wire::buildHeader(2500, "target", testutil::randomBytes(1000)));
            ASSERT_TRUE(acked());
        }
        QByteArray header = wire::buildHeader(5, "../../up.txt", "hello");
        QByteArray field;
        wire::appendInt32(field, c.nameLength);
        header.replace(wire::kNameLengthOffset, 4, field);
        peer.write(header);
        // Whatever follows is never taken for a file, nor held: 256 KiB of headers and markers.
        qsizetype most = 0;
        for (int i = 0; i < 64; ++i) {
            peer.write(wire::buildHeader(5, "a.txt", "hello").repeated(50) +
                       QByteArray("^&*").repeated(800));
            testutil::spin(1);
            most = std::max(most, engine.state().conversation.bufferedSize());
        }
        EXPECT_TRUE(peer.waitClosed());
        ASSERT_TRUE(received(before + 1));
        testutil::spin(150);
        EXPECT_EQ(prompts.messages.size(), before + 1) << "one box, for the header only";
        EXPECT_EQ(prompts.messages.back(), kBadHeader);
        EXPECT_EQ(prompts.saveSuggestions.size(), asked + (c.underWay ? 1 : 0));
        EXPECT_LE(most, wire::kMaxHeaderSize);
        EXPECT_EQ(engine.state().conversation.bufferedSize(), 0);
        EXPECT_FALSE(client.isConnected());
        EXPECT_FALSE(timer.isActive());
        ASSERT_TRUE(reconnect());
    }
    EXPECT_EQ(testutil::readFile(dir.filePath("target")), "old");
    EXPECT_EQ(entries(dir.path()), (QStringList{"cwd", "target"}));
    EXPECT_TRUE(entries(cwd).isEmpty());
    // A header on the new connection is read as usual.
    ASSERT_TRUE(sendSmallFile("a.txt", "hello", dir.filePath("a.txt")));
}

// The same sent name made safe for each kind of file system; on POSIX systems only "/" and the
// zero character are unsafe in a name, Windows refuses many more.
TEST(ReceiverNames, a_sent_name_never_chooses_the_folder) {
    const QString unnamed = QStringLiteral("未命名文件");
    struct Case {
        QString sent;
        QString posix;
        QString windows;
    };
    const Case cases[] = {
        {"report.txt", "report.txt", "report.txt"},
        {"../evil.txt", "evil.txt", "evil.txt"},
        {"/etc/passwd", "passwd", "passwd"},
        {"..\\..\\win.ini", "win.ini", "win.ini"},
        {"mixed/dir\\name.txt", "name.txt", "name.txt"},
        {QString("ctl\x01\x1f") + QChar(0x7F) + ".txt", "ctl___.txt", "ctl___.txt"},
        {QStringLiteral("测试.txt"), QStringLiteral("测试.txt"), QStringLiteral("测试.txt")},
        {"", unnamed, unnamed},
        {".", unnamed, unnamed},
        {"..", unnamed, unnamed},
        {"dir/", unnamed, unnamed},
        {"a/..", unnamed, unnamed},
        {"...", "...", unnamed},
        {".hidden", ".hidden", ".hidden"},
        // What Windows refuses in a name becomes "_".
        {"a<b>c:d\"e|f?g*h.txt", "a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
        {"C:report.txt", "C:report.txt", "C_report.txt"},
        {"file.txt:stream", "file.txt:stream", "file.txt_stream"},
        // Windows drops dots and spaces at the end of a name.
        {"report.txt. . ", "report.txt. . ", "report.txt"},
        {"notes.", "notes.", "notes"},
        {" . ", " . ", unnamed},
        {" lead", " lead", " lead"},
        // Devices, in any case, with or without an extension, and the names that only look alike.
        {"CON", "CON", "_CON"},
        {"nul.txt", "nul.txt", "_nul.txt"},
        {"Aux.tar.gz", "Aux.tar.gz", "_Aux.tar.gz"},
        {"prn .log", "prn .log", "_prn .log"},
        {"com1", "com1", "_com1"},
        {"LPT9.doc", "LPT9.doc", "_LPT9.doc"},
        {"COM0", "COM0", "_COM0"},
        {QStringLiteral("COM²"), QStringLiteral("COM²"), QStringLiteral("_COM²")},
        {"conin$", "conin$", "_conin$"},
        {"CON.", "CON.", "_CON"},
        {"a/b/NUL", "NUL", "_NUL"},
        {"COM10", "COM10", "COM10"},
        {"CONSOLE.txt", "CONSOLE.txt", "CONSOLE.txt"},
        {"my con.txt", "my con.txt", "my con.txt"},
        {"LPT", "LPT", "LPT"},
        {".con", ".con", ".con"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(savename::safeFileName(c.sent, FileSystemKind::Posix), c.posix)
            << c.sent.toStdString();
        EXPECT_EQ(savename::safeFileName(c.sent, FileSystemKind::Windows), c.windows)
            << c.sent.toStdString();
    }
}

TEST(ReceiverNames, the_first_free_name_is_used) {
    QTemporaryDir dir;
    const QDir folder(dir.path());
    for (const char* existing : {"a.txt", "a (1).txt", ".rc", "noext", "%1 (1).x"}) {
        testutil::writeFile(folder.filePath(existing), "x");
    }
    const std::pair<QString, QString> cases[] = {
        {"new.txt", "new.txt"},   {"a.txt", "a (2).txt"}, {".rc", ".rc (1)"},
        {"noext", "noext (1)"},   {"%1.x", "%1.x"},       {"%1 (1).x", "%1 (1) (1).x"},
        {"a.tar.gz", "a.tar.gz"},
    };
    for (const auto& [name, free] : cases) {
        EXPECT_EQ(savename::freePathIn(folder, name), folder.filePath(free)) << name.toStdString();
    }
}

// The receiver saves under names its own system takes: on Windows without the characters and
// device names Windows refuses, on POSIX systems as they were sent.
TEST_F(RawSenderTest, names_from_the_wire_are_saved_in_the_current_folder_only) {
    const bool windows = thisFileSystem() == FileSystemKind::Windows;
    struct Case {
        QByteArray sent;
        QString shown;  // the name box: as sent, cut at a zero byte
        QString saved;
    };
    const Case cases[] = {
        {"../evil.txt", "../evil.txt", "evil.txt"},
        {"/tmp/abs.txt", "/tmp/abs.txt", "abs.txt"},
        {"..\\..\\win.txt", "..\\..\\win.txt", "win.txt"},
        {QByteArray("ok.txt\0hidden/../x", 18), "ok.txt", "ok.txt"},
        {"bell\x07\x1b.txt", "bell\x07\x1b.txt", "bell__.txt"},
        {"..", "..", QStringLiteral("未命名文件")},
        {"a<b>?.txt", "a<b>?.txt", windows ? "a_b__.txt" : "a<b>?.txt"},
        {"nul.txt", "nul.txt", windows ? "_nul.txt" : "nul.txt"},
        {"end. ", "end. ", windows ? "end" : "end. "},
    };
    QStringList saved;
    for (const Case& c : cases) {
        SCOPED_TRACE(testutil::hex(c.sent));
        prompts.saveAnswers.push_back(std::nullopt);  // the user cancels
        peer.write(wire::buildHeader(3, c.sent, "abc"));
        ASSERT_EQ(peer.read(9), kAck + kDone);
        EXPECT_EQ(nameBox.text(), c.shown);
        EXPECT_EQ(prompts.saveSuggestions.back(), c.saved);
        EXPECT_EQ(testutil::readFile(cwd + "/" + c.saved), "abc");
        saved << c.saved;
    }
    saved.sort();
    EXPECT_EQ(entries(cwd), saved);
    EXPECT_EQ(entries(dir.path()), QStringList{"cwd"});
}

TEST_F(RawSenderTest, a_chunk_after_the_count_reached_the_size_is_refused) {
    const QByteArray data = testutil::randomBytes(1001);
    prompts.saveAnswers.push_back(dir.filePath("f"));
    peer.write(wire::buildHeader(1001, "f", data.first(1000)));
    ASSERT_TRUE(acked());
    // The last chunk and one more in the same write, so both come before the watcher's tick.
    peer.write(wire::buildChunk(data.mid(1000)) + wire::buildChunk("more than was announced"));
    EXPECT_EQ(peer.read(9), kAck + kDone) << "the extra chunk is neither written nor acknowledged";
    EXPECT_TRUE(quiet());
    ASSERT_TRUE(received(1));
    EXPECT_TRUE(testutil::readFile(dir.filePath("f")) == data);
}

TEST_F(RawSenderTest, header_and_chunks_split_anywhere_still_complete) {
    const QByteArray data = testutil::randomBytes(1010, 3);
    prompts.saveAnswers.push_back(dir.filePath("split"));
    const QByteArray header = wire::buildHeader(1010, "split", data.first(1000));
    peer.write(header.first(12));  // not even the name length yet
    EXPECT_TRUE(quiet());
    peer.write(header.mid(12));
    ASSERT_TRUE(acked());
    peer.write(kAck);  // the Marker alone: the chunk has only begun
    EXPECT_TRUE(quiet());
    for (qsizetype i = 1000; i < 1010; ++i) {
        peer.write(data.mid(i, 1));
        testutil::spin(5);
    }
    EXPECT_EQ(peer.read(9), kAck + kDone);
    EXPECT_TRUE(testutil::readFile(dir.filePath("split")) == data);
}

TEST_F(RawSenderTest, several_messages_in_one_write_are_handled_in_order) {
    const QByteArray data = testutil::randomBytes(2500, 4);
    prompts.saveAnswers.push_back(dir.filePath("merged"));
    peer.write(wire::buildHeader(2500, "merged", data.first(1000)) +
               wire::buildChunk(data.mid(1000, 1000)) + wire::buildChunk(data.mid(2000)));
    EXPECT_EQ(peer.read(15), kAck + kAck + kAck + kDone);
    EXPECT_TRUE(testutil::readFile(dir.filePath("merged")) == data);
    EXPECT_EQ(prompts.saveSuggestions.size(), 1);
}

TEST_F(RawSenderTest, bytes_that_arrive_while_the_dialog_is_open_wait_their_turn) {
    const QByteArray data = testutil::randomBytes(2500, 5);
    prompts.saveAnswers.push_back(dir.filePath("late"));
    // A socket announces no new bytes while its own handler runs, but the engine must not rely
    // on that: the notifications are handed to it directly, as nested events would be.
    const QByteArray rest =
        wire::buildChunk(data.mid(1000, 1000)) + wire::buildChunk(data.mid(2000));
    prompts.whileOpen = [&] {
        if (prompts.saveSuggestions.size() == 1 && prompts.messages.empty()) {
            engine.onDataArrived(rest.first(700));
            engine.onDataArrived(rest.mid(700, 600));
            engine.onDataArrived(rest.mid(1300));
            EXPECT_TRUE(quiet()) << "nothing is acknowledged before the dialog closes";
        }
    };
    peer.write(wire::buildHeader(2500, "late", data.first(1000)));
    EXPECT_EQ(peer.read(15), kAck + kAck + kAck + kDone);
    EXPECT_TRUE(testutil::readFile(dir.filePath("late")) == data);
    EXPECT_EQ(prompts.saveSuggestions.size(), 1);
}

TEST_F(RawSenderTest, a_new_header_before_the_first_chunk_abandons_the_transfer) {
    testutil::writeFile(dir.filePath("first"), "kept");
    prompts.saveAnswers.push_back(dir.filePath("first"));
    peer.write(wire::buildHeader(2500, "first", testutil::randomBytes(1000)));
    ASSERT_TRUE(acked());
    // The sender's user pressed Send again, with another file, before any chunk was sent.
    ASSERT_TRUE(sendSmallFile("second", "new", dir.filePath("second")));
    EXPECT_EQ(testutil::readFile(dir.filePath("second")), "new");
    EXPECT_EQ(testutil::readFile(dir.filePath("first")), "kept");
    EXPECT_EQ(entries(dir.path()), (QStringList{"cwd", "first", "second"}));
}

TEST_F(RawSenderTest, a_whole_file_is_kept_when_the_next_header_comes_before_the_tick) {
    prompts.saveAnswers.push_back(dir.filePath("one"));
    prompts.saveAnswers.push_back(dir.filePath("two"));
    // In one write, so that no tick can come between them.
    peer.write(wire::buildHeader(3, "one", "111") + wire::buildHeader(3, "two", "222"));
    EXPECT_EQ(peer.read(12), kAck + kAck + kDone);
    ASSERT_TRUE(received(1));
    EXPECT_EQ(testutil::readFile(dir.filePath("one")), "111");
    EXPECT_EQ(testutil::readFile(dir.filePath("two")), "222");
    EXPECT_EQ(entries(dir.path()), (QStringList{"cwd", "one", "two"}));
}

TEST_F(RawSenderTest, a_whole_file_that_cannot_be_kept_when_the_next_header_comes_is_reported) {
    prompts.saveAnswers.push_back(dir.filePath("one"));
    prompts.saveAnswers.push_back(dir.filePath("two"));
    peer.write(wire::buildHeader(2000, "one", testutil::randomBytes(1000)));
    ASSERT_TRUE(acked());
    // Meanwhile a folder took the first target's name.
    ASSERT_TRUE(QDir(dir.path()).mkpath("one/inside"));
    peer.write(wire::buildChunk(testutil::randomBytes(1000)) + wire::buildHeader(3, "two", "222"));
    EXPECT_EQ(peer.read(9), kAck + kAck + kDone);
    ASSERT_TRUE(received(2));
    EXPECT_EQ(prompts.messages, (std::vector<Message>{kWriteFailed, kReceived}));
    EXPECT_EQ(entries(dir.filePath("one")), QStringList{"inside"});
    EXPECT_EQ(testutil::readFile(dir.filePath("two")), "222");
}

TEST_F(RawSenderTest, once_a_chunk_was_accepted_everything_until_the_end_is_file_data) {
    // Data that looks like a header where a chunk is due, as random data does now and then:
    // the second chunk has the Marker at message bytes 7-9, the third at 7-9 and 14-16 too.
    const QByteArray data = testutil::randomBytes(1000, 1) + "abcd^&*" +
                            testutil::randomBytes(993, 2) + "abcd^&*efgh^&*" +
                            testutil::randomBytes(986, 3) + testutil::randomBytes(500, 4);
    ASSERT_EQ(data.size(), 3500);
    prompts.saveAnswers.push_back(dir.filePath("real"));
    peer.write(wire::buildHeader(static_cast<std::int32_t>(data.size()), "real", data.first(1000)));
    ASSERT_TRUE(acked());
    for (qsizetype at = 1000; at < data.size(); at += 1000) {
        peer.write(wire::buildChunk(data.mid(at, 1000)));
        ASSERT_EQ(peer.read(3).left(3), kAck);
    }
    ASSERT_TRUE(received(1));
    EXPECT_EQ(prompts.messages, std::vector<Message>{kReceived});
    EXPECT_EQ(prompts.saveSuggestions, QStringList{"real"});
    EXPECT_TRUE(testutil::readFile(dir.filePath("real")) == data);
}

TEST_F(RawSenderTest, connection_closed_mid_transfer_keeps_the_target_as_it_was) {
    testutil::writeFile(dir.filePath("target"), "old");
    prompts.saveAnswers.push_back(dir.filePath("target"));
    const QByteArray data = testutil::randomBytes(2500);
    peer.write(wire::buildHeader(2500, "target", data.first(1000)));
    ASSERT_TRUE(acked());
    peer.write(wire::buildChunk(data.mid(1000, 1000)));
    ASSERT_TRUE(acked());
    peer.write(kAck + "half a chunk");
    peer.close();
    ASSERT_TRUE(received(1));
    EXPECT_EQ(prompts.messages, std::vector<Message>{kLost});
    EXPECT_EQ(testutil::readFile(dir.filePath("target")), "old");
    EXPECT_EQ(entries(dir.path()), (QStringList{"cwd", "target"}));
    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE((engine.state().conversation.bufferedSize() == 0));
    testutil::spin(250);
    EXPECT_EQ(prompts.messages.size(), 1);
}

TEST_F(RawSenderTest, connection_closed_while_the_dialog_is_open_saves_nothing) {
    prompts.saveAnswers.push_back(dir.filePath("never"));
    prompts.whileOpen = [&] {
        if (prompts.messages.empty()) {
            // The client reads nothing while its handler runs, so the close is seen when the
            // dialog returns; give it time to arrive.
            peer.close();
            testutil::spin(50);
        }
    };
    peer.write(wire::buildHeader(2500, "never", testutil::randomBytes(1000)));
    ASSERT_TRUE(received(1));
    EXPECT_EQ(prompts.messages, std::vector<Message>{kLost});
    EXPECT_EQ(entries(dir.path()), QStringList{"cwd"});
    EXPECT_FALSE(timer.isActive());
}

TEST_F(RawSenderTest, a_file_whose_last_byte_came_before_the_close_is_kept) {
    prompts.saveAnswers.push_back(dir.filePath("whole"));
    peer.write(wire::buildHeader(5, "whole", "hello"));
    ASSERT_TRUE(acked());
    peer.close();  // the tick may or may not have come yet
    ASSERT_TRUE(received(1));
    EXPECT_EQ(prompts.messages, std::vector<Message>{kReceived});
    EXPECT_EQ(testutil::readFile(dir.filePath("whole")), "hello");
}

TEST_F(RawSenderTest, a_file_that_cannot_be_created_is_reported_and_ends_the_connection) {
    testutil::writeFile(dir.filePath("plain"), "a regular file");
    const QString paths[] = {dir.filePath("missing/f.bin"), dir.filePath("plain/f.bin"), ""};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const std::size_t before = prompts.messages.size();
        prompts.saveAnswers.push_back(path);
        peer.write(wire::buildHeader(5, "f.bin", "hello"));
        ASSERT_TRUE(received(before + 1));
        EXPECT_EQ(prompts.messages.back(), kCannotCreate);
        EXPECT_TRUE(peer.read(1, 500).isEmpty()) << "no acknowledgement";
        EXPECT_TRUE(peer.waitClosed());
        EXPECT_FALSE(timer.isActive());
        EXPECT_EQ(prompts.messages.size(), before + 1);
        ASSERT_TRUE(reconnect());
    }
    // The sender's user tries again and the receiver's user chooses a folder that exists.
    ASSERT_TRUE(sendSmallFile("f.bin", "hello", dir.filePath("f.bin")));
    EXPECT_EQ(testutil::readFile(dir.filePath("f.bin")), "hello");
    EXPECT_EQ(entries(dir.path()), (QStringList{"cwd", "f.bin", "plain"}));
}

TEST_F(RawSenderTest, a_file_that_cannot_take_the_targets_place_is_reported) {
    prompts.saveAnswers.push_back(dir.filePath("t"));
    peer.write(wire::buildHeader(2000, "t", testutil::randomBytes(1000)));
    ASSERT_TRUE(acked());
    // Meanwhile a folder took the target's name, so the finished file cannot be put there.
    ASSERT_TRUE(QDir(dir.path()).mkpath("t/inside"));
    peer.write(wire::buildChunk(testutil::randomBytes(1000)));
    EXPECT_EQ(peer.read(3), kAck);
    ASSERT_TRUE(received(1));
    EXPECT_TRUE(quiet()) << "a file that was not saved is never reported to the sender as done";
    EXPECT_TRUE(peer.waitClosed());
    EXPECT_EQ(prompts.messages, std::vector<Message>{kWriteFailed});
    EXPECT_EQ(entries(dir.path()), (QStringList{"cwd", "t"}));
    EXPECT_EQ(entries(dir.filePath("t")), QStringList{"inside"});
}

// A transfer into "target", which holds "old", while files cannot grow past a limit.
class FullDiskTest : public RawSenderTest {
protected:
    FullDiskTest() { testutil::writeFile(dir.filePath("target"), "old"); }
    void SetUp() override {
        if (!FileSizeLimit::available()) {
            GTEST_SKIP() << "this system has no file size limit to stand in for a full disk";
        }
    }

    // Sends the header with the first 1000 bytes of `data` and waits for its acknowledgement.
    void start(const QByteArray& data) {
        prompts.saveAnswers.push_back(dir.filePath("target"));
        peer.write(
            wire::buildHeader(static_cast<std::int32_t>(data.size()), "target", data.first(1000)));
        ASSERT_TRUE(acked());
    }
    // One report, and the target as it was with nothing beside it.
    void expectReportedOnceAndTargetKept() {
        EXPECT_EQ(prompts.messages, std::vector<Message>{kWriteFailed});
        EXPECT_EQ(testutil::readFile(dir.filePath("target")), "old");
        EXPECT_EQ(entries(dir.path()), (QStringList{"cwd", "target"}));
    }
};

TEST_F(FullDiskTest, a_disk_that_fills_mid_transfer_is_reported_once_and_the_target_kept) {
    const QByteArray data = testutil::randomBytes(300000);
    qsizetype at = 1000;
    {
        FileSizeLimit limit(100000);
        ASSERT_TRUE(limit.ok());
        start(data);
        // Chunks are acknowledged as they come, until the write that meets the limit fails.
        for (; at < data.size() && prompts.messages.empty(); at += 1000) {
            peer.write(wire::buildChunk(data.mid(at, 1000)));
            ASSERT_TRUE(acked()) << at;
        }
        ASSERT_TRUE(received(1));
        EXPECT_GT(at, 100000) << "reported before the limit was reached";
        EXPECT_LE(at, 100000 + 64 * 1024) << "reported more than a block after the limit";
        peer.write(wire::buildChunk(data.mid(at, 1000)));  // a sender that goes on anyway
        EXPECT_TRUE(quiet()) << "nothing after the failed write is acknowledged";
        EXPECT_TRUE(peer.waitClosed());
        EXPECT_FALSE(timer.isActive());
    }
    expectReportedOnceAndTargetKept();
}

TEST_F(FullDiskTest, a_file_whose_end_does_not_fit_is_reported_and_never_done) {
    // Every chunk fits in memory; the write at the end is what fails. A commit that ignored it
    // would put a truncated file in the target's place and tell the sender it was done.
    const QByteArray data = testutil::randomBytes(4000);
    {
        FileSizeLimit limit(1500);
        ASSERT_TRUE(limit.ok());
        start(data);
        for (qsizetype at = 1000; at < data.size(); at += 1000) {
            peer.write(wire::buildChunk(data.mid(at, 1000)));
            ASSERT_TRUE(acked()) << at;
        }
        ASSERT_TRUE(received(1));
        EXPECT_TRUE(quiet()) << "a file that was not saved is never reported to the sender as done";
        EXPECT_TRUE(peer.waitClosed());
        EXPECT_FALSE(timer.isActive());
    }
    expectReportedOnceAndTargetKept();
}

TEST_F(RawSenderTest, progress_is_truncated_from_the_announced_length) {
    // 29000 of 100000 is 28.999... percent in double precision.
    const QByteArray data = testutil::randomBytes(100000);
    prompts.saveAnswers.push_back(dir.filePath("p"));
    peer.write(wire::buildHeader(100000, "p", data.first(1000)));
    ASSERT_TRUE(acked());
    qsizetype at = 1000;
    for (const auto& [upTo, shown] : {std::pair{29000, 28}, {57000, 56}, {99000, 99}}) {
        for (; at < upTo; at += 1000) {
            peer.write(wire::buildChunk(data.mid(at, 1000)));
            ASSERT_TRUE(acked());
        }
        engine.onWatchTick();
        EXPECT_EQ(bar.value(), shown) << upTo;
    }
    peer.write(wire::buildChunk(data.mid(at)));
    EXPECT_EQ(peer.read(9), kAck + kDone);
    EXPECT_EQ(bar.value(), 100) << "the completing tick shows the full bar";
    ASSERT_TRUE(received(1));
    EXPECT_TRUE(testutil::readFile(dir.filePath("p")) == data);
}

TEST_F(RawSenderTest, an_empty_file_shows_zero_and_completes_at_the_first_tick) {
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    bar.setValue(50);
    ASSERT_TRUE(sendSmallFile("empty", {}, dir.filePath("empty")));
    ASSERT_TRUE(received(1));
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(sizeBox.text(), "0");
    EXPECT_EQ(prompts.messages, std::vector<Message>{kReceived});
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("empty")));
    EXPECT_EQ(QFileInfo(dir.filePath("empty")).size(), 0);
    EXPECT_FALSE(connectButton.isEnabled());
}

TEST_F(RawSenderTest, program_exit_throws_away_an_unfinished_file) {
    prompts.saveAnswers.push_back(dir.filePath("unfinished"));
    peer.write(wire::buildHeader(2500, "unfinished", testutil::randomBytes(1000)));
    ASSERT_TRUE(acked());
    peer.write(kAck + "part");
    testutil::spin(50);
    engine.onProgramExit();
    EXPECT_EQ(entries(dir.path()), QStringList{"cwd"});
    EXPECT_TRUE((engine.state().conversation.bufferedSize() == 0));
    EXPECT_FALSE(timer.isActive());
}

TEST_F(RawSenderTest, program_exit_while_the_dialog_is_open_saves_nothing) {
    prompts.saveAnswers.push_back(dir.filePath("late"));
    prompts.whileOpen = [&] { engine.onProgramExit(); };
    peer.write(wire::buildHeader(5, "late", "hello"));
    ASSERT_TRUE(waitUntil([&] { return !prompts.saveSuggestions.isEmpty(); }));
    EXPECT_TRUE(quiet());
    EXPECT_EQ(entries(dir.path()), QStringList{"cwd"});
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_FALSE(timer.isActive());
}

// The name box keeps the name as the sender sent it; its tooltip says where the file went, from
// the file's completion until the next header.
TEST_F(RawSenderTest, the_name_box_tooltip_shows_where_the_last_file_went) {
    ASSERT_TRUE(sendSmallFile("a.txt", "hello", dir.filePath("chosen.txt")));
    ASSERT_TRUE(received(1));
    EXPECT_EQ(nameBox.text(), "a.txt");
    EXPECT_EQ(nameBox.toolTip(), QDir::toNativeSeparators(dir.filePath("chosen.txt")));
    // The next file's header clears it; its transfer breaks off, so nothing takes its place.
    prompts.saveAnswers.push_back(dir.filePath("broken.bin"));
    peer.write(wire::buildHeader(2500, "b.bin", testutil::randomBytes(1000)));
    ASSERT_TRUE(acked());
    EXPECT_EQ(nameBox.text(), "b.bin");
    EXPECT_TRUE(nameBox.toolTip().isEmpty());
    peer.close();
    ASSERT_TRUE(received(2));
    EXPECT_EQ(prompts.messages.back(), kLost);
    EXPECT_TRUE(nameBox.toolTip().isEmpty());
    // A cancelled dialog: the free name in the current folder.
    testutil::writeFile(cwd + "/c.txt", "mine");
    ASSERT_TRUE(reconnect());
    prompts.saveAnswers.push_back(std::nullopt);
    peer.write(wire::buildHeader(3, "c.txt", "new"));
    ASSERT_EQ(peer.read(6), kAck + kDone);
    ASSERT_TRUE(received(3));
    EXPECT_EQ(nameBox.toolTip(), QDir::toNativeSeparators(cwd + "/c (1).txt"));
    EXPECT_EQ(testutil::readFile(cwd + "/c (1).txt"), "new");
}

// "文" is 3 bytes in UTF-8, "😀" 4 (a surrogate pair in the text).
const QString kWen = QStringLiteral("文");
const QString kSmile = QString::fromUtf8("\xF0\x9F\x98\x80");

TEST(ReceiverNames, a_long_name_is_cut_between_characters_before_its_extension) {
    const QString ext = ".tar.gz";  // only ".gz" is the extension
    const std::pair<QString, QString> cases[] = {
        {kWen.repeated(85), kWen.repeated(85)},                     // 255 bytes: fits
        {kWen.repeated(150), kWen.repeated(85)},                    // 450 bytes
        {kWen.repeated(150) + ".txt", kWen.repeated(83) + ".txt"},  // 249 + 4
        {"a" + kSmile.repeated(70) + ".txt", "a" + kSmile.repeated(62) + ".txt"},
        {QString(300, u'x') + ext, QString(252, u'x') + ".gz"},
        {"a." + QString(300, u'e'), "a." + QString(253, u'e')},  // no room for the extension
        {QString(300, u'x'), QString(255, u'x')},
        {"." + QString(300, u'h'), "." + QString(254, u'h')},
        {"../" + kWen.repeated(150) + ".txt", kWen.repeated(83) + ".txt"},
    };
    for (const auto& [sent, fitted] : cases) {
        const QString safe = savename::safeFileName(sent, FileSystemKind::Posix);
        EXPECT_EQ(safe.toStdString(), fitted.toStdString()) << sent.size();
        EXPECT_LE(safe.toUtf8().size(), 255);
    }
}

// Windows counts a name's length in UTF-16 units, two for a character beyond the first 65536.
TEST(ReceiverNames, a_long_name_for_windows_is_cut_at_255_utf16_units) {
    const std::pair<QString, QString> cases[] = {
        {kWen.repeated(255), kWen.repeated(255)},
        {kWen.repeated(300), kWen.repeated(255)},
        {kWen.repeated(300) + ".txt", kWen.repeated(251) + ".txt"},
        {"a" + kSmile.repeated(200) + ".txt", "a" + kSmile.repeated(125) + ".txt"},
        {kSmile.repeated(200), kSmile.repeated(127)},
        {QString(300, u'x') + ". ", QString(255, u'x')},
        // Cut at its end, the name would end in spaces, which Windows drops.
        {"a." + QString(300, u' ') + "b", "a"},
        {"con." + QString(300, u'e'), "_con." + QString(250, u'e')},
    };
    for (const auto& [sent, fitted] : cases) {
        const QString safe = savename::safeFileName(sent, FileSystemKind::Windows);
        EXPECT_EQ(safe.toStdString(), fitted.toStdString()) << sent.size();
        EXPECT_LE(safe.size(), 255);
    }
}

TEST(ReceiverNames, each_free_name_fits_with_its_number) {
    QTemporaryDir dir;
    const QDir folder(dir.path());
    const QString base83 = kWen.repeated(83);
    testutil::writeFile(folder.filePath(base83 + ".txt"), "x");
    testutil::writeFile(folder.filePath(kWen.repeated(82) + " (1).txt"), "x");
    testutil::writeFile(folder.filePath(QString(255, u'y')), "x");
    const std::pair<QString, QString> cases[] = {
        {base83 + ".txt", kWen.repeated(82) + " (2).txt"},
        {QString(255, u'y'), QString(251, u'y') + " (1)"},
        {"a" + kSmile.repeated(62) + ".txt", "a" + kSmile.repeated(62) + ".txt"},
    };
    for (const auto& [name, free] : cases) {
        const QString path = savename::freePathIn(folder, name, FileSystemKind::Posix);
        EXPECT_EQ(path, folder.filePath(free)) << name.size();
        EXPECT_LE(QFileInfo(path).fileName().toUtf8().size(), 255);
    }
}

// A name of 604 bytes on the wire (300 Chinese characters), the dialog cancelled, twice: both
// files are saved under shortened free names (255 bytes of UTF-8 on POSIX systems, 255 UTF-16
// units on Windows), and the sender gets its DoneMessage each time.
TEST_F(RawSenderTest, a_name_too_long_for_the_file_system_is_saved_shortened) {
    const QString sent = kWen.repeated(300) + ".txt";
    const QByteArray wireName = wiretext::encodeName(sent);
    ASSERT_EQ(wireName.size(), 604);
    const bool windows = thisFileSystem() == FileSystemKind::Windows;
    const QString first = kWen.repeated(windows ? 251 : 83) + ".txt";
    const QString second = kWen.repeated(windows ? 247 : 82) + " (1).txt";
    for (const QString& saved : {first, second}) {
        prompts.saveAnswers.push_back(std::nullopt);
        peer.write(wire::buildHeader(5, wireName, saved.toUtf8().first(5)));
        ASSERT_EQ(peer.read(9), kAck + kDone) << saved.size();
        EXPECT_EQ(prompts.saveSuggestions.back().toStdString(), first.toStdString());
        EXPECT_EQ(nameBox.text(), sent);
        EXPECT_EQ(testutil::readFile(cwd + "/" + saved), saved.toUtf8().first(5));
        EXPECT_EQ(nameBox.toolTip(), QDir::toNativeSeparators(cwd + "/" + saved));
    }
    ASSERT_TRUE(received(2));
    EXPECT_EQ(prompts.messages, (std::vector<Message>{kReceived, kReceived}));
    EXPECT_EQ(entries(cwd), (QStringList{second, first}));  // " (1)" sorts before "文.txt"
}

// While the completion box is open the socket is read as usual (the box is not inside a
// notification's handler), so a peer that floods then must not make the receiver hold more than
// one header's worth; a header after the flood still starts a file.
TEST_F(RawSenderTest, a_flood_while_a_box_is_open_is_not_held) {
    qsizetype most = 0;
    bool flooded = false;
    prompts.whileOpen = [&] {
        if (flooded || prompts.messages.size() != 1) {
            QCoreApplication::processEvents();  // the save dialogs, and the second box
            return;
        }
        flooded = true;
        const QByteArray floods[] = {QByteArray("^&*").repeated(20000),
                                     testutil::randomBytes(60000, 3),
                                     wire::buildChunk(QByteArray(1000, 'c')).repeated(60)};
        for (int round = 0; round < 8; ++round) {
            for (const QByteArray& flood : floods) {
                peer.write(flood);
                testutil::spin(2);
                most = std::max(most, engine.state().conversation.bufferedSize());
            }
        }
        peer.write(wire::buildHeader(3, "x", "abc"));
        testutil::spin(20);
        EXPECT_EQ(prompts.saveSuggestions.size(), 1) << "nothing is handled while the box is open";
    };
    prompts.saveAnswers.push_back(dir.filePath("a.txt"));
    peer.write(wire::buildHeader(5, "a.txt", "hello"));
    ASSERT_TRUE(received(1));
    ASSERT_TRUE(flooded);
    EXPECT_LE(most, wire::kMaxHeaderSize);
    EXPECT_GT(most, 0) << "the flood came while the box was open";
    // The header after the flood survived whole and started a file once the box closed.
    ASSERT_TRUE(waitUntil([&] { return prompts.saveSuggestions.size() == 2; }));
    EXPECT_EQ(prompts.saveSuggestions.back(), "x");
    EXPECT_EQ(peer.read(18), kAck + kDone + kAck + kDone);
    ASSERT_TRUE(received(2));
    EXPECT_EQ(testutil::readFile(cwd + "/x"), "abc");
    EXPECT_LE(engine.state().conversation.bufferedSize(), wire::kMaxHeaderSize);
}

// ---------------------------------------------------------------------------------------------
// The engine alone, with no control at all: each phase and each event, the phase it leads to,
// what goes to the sender and what the user is told.

const char* phaseName(ReceiverEngine::Phase p) {
    // In the order of the enum.
    static const char* const names[] = {"Idle", "Choosing", "Receiving", "NothingToReceive",
                                        "Ended"};
    return names[static_cast<int>(p)];
}

class BareEngineTest : public ::testing::Test, protected InTemporaryFolder {
protected:
    BareEngineTest() {
        const std::uint16_t port = peer.listen();
        EXPECT_TRUE(client.connectTo("127.0.0.1", port) && peer.accept());
        QObject::connect(
            &engine, &ReceiverEngine::transferEnded, [this](ReceiverEngine::Outcome o) {
                ended.push_back(o == ReceiverEngine::Outcome::Complete ? "complete" : "cut short");
            });
        QObject::connect(&engine, &ReceiverEngine::sizeTextChanged,
                         [this](const QString& text) { sizeTexts << text; });
    }
    ~BareEngineTest() override { engine.onProgramExit(); }

    ScriptedPrompts prompts;
    StreamClient client;
    ReceiverEngine engine{client, prompts};
    RawPeer peer;
    std::vector<std::string> ended;
    QStringList sizeTexts;
};

TEST_F(BareEngineTest, each_phase_and_event_leads_where_the_table_says) {
    using P = ReceiverEngine::Phase;
    const QByteArray file = testutil::randomBytes(2500, 31);
    const QByteArray header = wire::buildHeader(2500, "t.bin", file.first(1000));
    const QByteArray nothing = wire::buildHeader(-1, "gone.txt", {});
    enum class Event { Header, Chunk, LastChunk, Tick, Lost, BadHeader, Exit };
    struct Row {
        P from;
        Event event;
        P to;
        QByteArray sent;
        std::optional<Message> told;
    };
    const Row rows[] = {
        {P::Idle, Event::Header, P::Receiving, kAck, {}},
        {P::Idle, Event::Chunk, P::Idle, {}, {}},
        {P::Idle, Event::Tick, P::Idle, {}, {}},
        {P::Idle, Event::Lost, P::Idle, {}, {}},
        {P::Idle, Event::BadHeader, P::Idle, {}, kBadHeader},
        {P::Idle, Event::Exit, P::Ended, {}, {}},
        {P::Receiving, Event::Header, P::Receiving, kAck, {}},
        {P::Receiving, Event::Chunk, P::Receiving, kAck, {}},
        {P::Receiving, Event::Tick, P::Receiving, {}, {}},
        // Every byte is in; the watcher's next tick completes it.
        {P::Receiving, Event::LastChunk, P::Receiving, kAck + kAck, {}},
        {P::Receiving, Event::Lost, P::Idle, {}, kLost},
        {P::Receiving, Event::BadHeader, P::Idle, {}, kBadHeader},
        {P::Receiving, Event::Exit, P::Ended, {}, {}},
        {P::NothingToReceive, Event::Tick, P::Idle, kDone, kNothingSent},
        // Nothing was due: the end of the connection completes it (the Done reaches a peer that
        // is still there, as here).
        {P::NothingToReceive, Event::Lost, P::Idle, kDone, kNothingSent},
        {P::NothingToReceive, Event::Header, P::Receiving, kAck, {}},
        {P::Ended, Event::Header, P::Ended, {}, {}},
        {P::Ended, Event::Tick, P::Ended, {}, {}},
        {P::Ended, Event::Lost, P::Ended, {}, {}},
    };
    int i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "row " << i << ": " << phaseName(row.from));
        const QString target = dir.filePath(QStringLiteral("t%1.bin").arg(i++));
        ReceiverEngine bare(client, prompts);
        prompts.saveAnswers.clear();
        // Reach the row's phase by the events that lead there.
        if (row.from == P::Receiving) {
            prompts.saveAnswers.push_back(dir.filePath("before.bin"));
            bare.onDataArrived(header);
        } else if (row.from == P::NothingToReceive) {
            bare.onDataArrived(nothing);
        } else if (row.from == P::Ended) {
            bare.onProgramExit();
        }
        ASSERT_STREQ(phaseName(bare.phase()), phaseName(row.from));
        peer.read(1 << 20, 50);  // what reaching it sent
        const std::size_t toldBefore = prompts.messages.size();
        switch (row.event) {
            case Event::Header:
                prompts.saveAnswers.push_back(target);
                bare.onDataArrived(header);
                break;
            case Event::Chunk:
                bare.onDataArrived(wire::buildChunk(file.mid(1000, 1000)));
                break;
            case Event::LastChunk:
                bare.onDataArrived(wire::buildChunk(file.mid(1000, 1000)) +
                                   wire::buildChunk(file.mid(2000)));
                break;
            case Event::Tick:
                bare.onWatchTick();
                break;
            case Event::Lost:
                bare.onConnectionLost();
                break;
            case Event::BadHeader:
                bare.onDataArrived(wire::buildHeader(5, QByteArray(5000, 'n'), "hello"));
                break;
            case Event::Exit:
                bare.onProgramExit();
                break;
        }
        EXPECT_STREQ(phaseName(bare.phase()), phaseName(row.to));
        const QByteArray sent =
            peer.read(row.sent.isEmpty() ? 1 : row.sent.size(), row.sent.isEmpty() ? 50 : 2000);
        EXPECT_EQ(testutil::hex(sent), testutil::hex(row.sent));
        if (row.told) {
            ASSERT_EQ(prompts.messages.size(), toldBefore + 1);
            EXPECT_EQ(prompts.messages.back(), *row.told);
        } else {
            EXPECT_EQ(prompts.messages.size(), toldBefore);
        }
        const bool watching = row.to == P::Receiving || row.to == P::NothingToReceive;
        EXPECT_EQ(bare.watcher()->isActive(), watching);
        bare.onProgramExit();
        if (!client.isConnected()) {
            // The engine ended the connection; the next row needs one.
            ASSERT_TRUE(peer.waitClosed(2000));
            const std::uint16_t port = peer.listen();
            ASSERT_TRUE(client.connectTo("127.0.0.1", port) && peer.accept());
        }
    }
    // No row left a file behind: each transfer ended with the program, before its tick.
    QStringList left = entries(dir.path());
    left.removeAll("cwd");
    EXPECT_EQ(left, QStringList{});
}

// The limit is the size box's text as the window passes it in, not the announced length.
TEST_F(BareEngineTest, the_limit_is_the_text_passed_in) {
    const QByteArray file = testutil::randomBytes(3000, 32);
    prompts.saveAnswers.push_back(dir.filePath("limited.bin"));
    engine.onDataArrived(wire::buildHeader(3000, "l.bin", file.first(1000)));
    EXPECT_EQ(sizeTexts, QStringList{"3000"});
    EXPECT_EQ(peer.read(3), kAck);
    engine.setSizeText("2000");  // the user typed a smaller number
    engine.onDataArrived(wire::buildChunk(file.mid(1000, 1000)));
    EXPECT_EQ(peer.read(3), kAck);
    engine.onDataArrived(wire::buildChunk(file.mid(2000)));  // 2000 bytes are in: refused
    ASSERT_TRUE(waitUntil([&] { return !prompts.messages.empty(); }));  // the watcher's tick
    EXPECT_EQ(peer.read(6, 2000, 6), kDone) << "the last chunk was not acknowledged";
    EXPECT_TRUE(peer.read(1, 50).isEmpty());
    EXPECT_EQ(prompts.messages.back(), kReceived);
    EXPECT_TRUE(testutil::readFile(dir.filePath("limited.bin")) == file.first(2000));
    EXPECT_EQ(ended, std::vector<std::string>({"cut short", "complete"}));
}

}  // namespace
