/*
 * Drives a TransferPair the way a user would and judges the outcome from the prompts each side
 * showed. Connecting waits until the sender's client box fills. A transfer writes the file, sets
 * the sender's path box and clicks Send, then waits until both prompt lists grow past their sizes
 * from before the click. It then compares each side's last message with that side's completion
 * message.
 */
#include "transferpair.h"

#include "testutil.h"

namespace {

const ScriptedPrompts::Message kSent{QStringLiteral("文件发送完成!"), QStringLiteral("OK")};
const ScriptedPrompts::Message kReceived{QStringLiteral("文件接收完成!"), QStringLiteral("OK")};

// Joins the texts from index `from` on with " | ", or gives "nothing" when none were added; with
// three messages and `from` 2, only the third text is given.
QString said(const ScriptedPrompts& prompts, std::size_t from) {
    QStringList texts;
    for (std::size_t i = from; i < prompts.messages.size(); ++i) {
        texts << prompts.messages[i].text;
    }
    return texts.isEmpty() ? QStringLiteral("nothing") : texts.join(QStringLiteral(" | "));
}

}  // namespace

::testing::AssertionResult TransferPair::connectDirectly() {
    return connectThrough(sender.server.listeningPort());
}

::testing::AssertionResult TransferPair::connectThrough(quint16 port) {
    if (!receiver.client.connectTo(QStringLiteral("127.0.0.1"), port)) {
        return ::testing::AssertionFailure() << "the receiver could not connect to port " << port;
    }
    // A successful connect is not enough on its own; the sender's client box fills only once the
    // sender has seen the receiver.
    if (!testutil::waitUntil([&] { return !sender.clientBox.text().isEmpty(); })) {
        return ::testing::AssertionFailure() << "the sender saw no receiver enter";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult TransferPair::transfer(const QString& path, const QByteArray& data,
                                                  int ms) {
    testutil::writeFile(path, data);
    // This is checked after the file is written, so a disabled button fails the transfer before
    // any click.
    if (!sender.sendButton.isEnabled()) {
        return ::testing::AssertionFailure() << "Send is disabled";
    }
    // The sizes are taken before the click so only this transfer's messages count; with one
    // message before, the wait ends once each side holds two.
    const std::size_t senderBefore = sender.prompts.messages.size();
    const std::size_t receiverBefore = receiver.prompts.messages.size();
    sender.pathBox.setText(path);
    sender.sendButton.click();
    const bool bothReported = testutil::waitUntil(
        [&] {
            return sender.prompts.messages.size() > senderBefore &&
                   receiver.prompts.messages.size() > receiverBefore;
        },
        ms);
    // Only each side's last message is compared, so an earlier message during the transfer does
    // not fail it when the last one is the completion message.
    if (bothReported && sender.prompts.messages.back() == kSent &&
        receiver.prompts.messages.back() == kReceived) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << (bothReported ? "" : "not both sides reported in time; ")
           << "the sender said: " << said(sender.prompts, senderBefore).toStdString()
           << "; the receiver said: " << said(receiver.prompts, receiverBefore).toStdString();
}
