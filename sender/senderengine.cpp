#include "senderengine.h"

#include <cmath>
#include <limits>
#include <utility>

#include "numbers.h"
#include "prompts.h"
#include "streamserver.h"
#include "wiretext.h"

using prompttitles::kNotice;

namespace {

const QString kReceiverLeft = QStringLiteral("接收方已断开，文件发送未完成!");
const QString kReadFailed = QStringLiteral("读取文件失败，文件发送未完成!");

int replyTimeoutMs = SenderEngine::kReplyTimeoutMs;

}  // namespace

void SenderEngine::setReplyTimeoutForTesting(int ms) {
    replyTimeoutMs = ms;
}

SenderEngine::SenderEngine(StreamServer& server, Prompts& prompts, QObject* parent)
    : QObject(parent), server_(server), prompts_(prompts) {
    replyWatch_.setSingleShot(true);
    connect(&replyWatch_, &QTimer::timeout, this, &SenderEngine::onReceiverSilent);
}

SenderEngine::~SenderEngine() = default;

QString SenderEngine::nameFromPath(const QString& path, FileSystemKind kind) {
    // The pieces are the stretches before each separator and the stretch after the last one when
    // it is not empty; the name is the last piece.
    const auto separates = [kind](QChar c) {
        return c == u'/' || (kind == FileSystemKind::Windows && c == u'\\');
    };
    QString name;
    qsizetype start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (separates(path[i])) {
            name = path.mid(start, i - start);
            start = i + 1;
        }
    }
    if (start < path.size()) {
        name = path.mid(start);
    }
    return name;
}

void SenderEngine::setPhase(Phase phase) {
    const bool allowedBefore = sendAllowed();
    phase_ = phase;
    // The reply watch runs exactly while a reply is due that no person holds up; the wait for
    // it starts now.
    if (phase == Phase::Sending || phase == Phase::FileSent) {
        heard_.start();
        if (!replyWatch_.isActive()) {
            replyWatch_.start(replyTimeoutMs);
        }
    } else {
        replyWatch_.stop();
    }
    if (sendAllowed() != allowedBefore && phase != Phase::Closed) {
        emit sendAllowedChanged(sendAllowed());
    }
}

void SenderEngine::onClientEntered(const QString& address) {
    if (phase_ == Phase::Closed) {
        return;
    }
    state_.conversations[address] = {};
    state_.clientAddress = address;
    emit clientShown(address);
}

void SenderEngine::browse() {
    if (const std::optional<QString> chosen = prompts_.chooseFileToOpen(lastBrowsed_)) {
        lastBrowsed_ = *chosen;
        emit pathChosen(*chosen);
    }
}

void SenderEngine::send(const QString& path) {
    if (!sendAllowed()) {
        return;  // a transfer runs until its end
    }
    if (state_.clientAddress.isEmpty()) {
        prompts_.showMessage(QStringLiteral("无接收客户，无法发送文件!"), kNotice);
        return;
    }
    if (path.isEmpty()) {
        prompts_.showMessage(QStringLiteral("请选择要发送的文件!"), kNotice);
        return;
    }
    SourceFile file = SourceFile::open(path);
    if (!file.isOpen()) {
        prompts_.showMessage(QStringLiteral("无法打开文件，请检查文件路径!"), kNotice);
        return;
    }
    const std::int64_t length = file.length();
    if (length > std::numeric_limits<std::int32_t>::max()) {
        prompts_.showMessage(QStringLiteral("文件超过 2147483647 字节，无法发送!"), kNotice);
        return;
    }
    const auto fileLength = static_cast<std::int32_t>(length);
    file.seekToStart();
    const ByteBuffer chunk = file.read(wire::firstChunkSize(fileLength));
    if (chunk.size() != wire::firstChunkSize(fileLength)) {
        prompts_.showMessage(kReadFailed, kNotice);
        return;
    }
    // A new Send replaces the file of a transfer that is still waiting for its first
    // acknowledgement; the old file is closed, never read again. When the new file goes to
    // another peer, the old peer's replies no longer count.
    if (!state_.receiverAddress.isEmpty() && state_.receiverAddress != state_.clientAddress) {
        state_.conversations[state_.receiverAddress].abandon();
    }
    state_.receiverAddress = state_.clientAddress;
    state_.sourceFile = std::move(file);
    state_.fileLength = fileLength;
    emit sizeShown(numbers::writeInteger(fileLength));
    wire::SenderConversation& conversation = state_.conversations[state_.receiverAddress];
    const ByteBuffer header =
        conversation.startFile(fileLength, wiretext::encodeName(nameFromPath(path)), chunk);
    if (!server_.send(state_.receiverAddress, header)) {
        abandonTransfer();
        prompts_.showMessage(kReceiverLeft, kNotice);
        return;
    }
    setPhase(Phase::HeaderSent);
    showProgress();
}

void SenderEngine::onDataArrived(const ByteBuffer& bytes, const QString& address) {
    auto it = state_.conversations.find(address);
    if (it == state_.conversations.end()) {
        return;  // every connection has a conversation from its entry to its departure
    }
    if (address == state_.receiverAddress) {
        heard_.start();  // the receiver is alive, however slow
    }
    it->second.receive(bytes);
    // The conversation yields only the replies that a transfer awaits: a stray Ack or Done,
    // before any Send, between transfers or after the end, changes nothing.
    while (const std::optional<wire::SenderReply> reply = it->second.nextReply()) {
        if (address != state_.receiverAddress) {
            continue;  // another peer's replies never touch the transfer
        }
        if (*reply == wire::SenderReply::Ack) {
            onAck(it->second);
        } else {
            onDone();
        }
        // A message box lets other events run, and the peer may have left meanwhile.
        it = state_.conversations.find(address);
        if (it == state_.conversations.end()) {
            return;
        }
    }
}

void SenderEngine::onAck(wire::SenderConversation& conversation) {
    if (phase_ == Phase::HeaderSent) {
        emit transferStarted(state_.fileLength);
    } else if (phase_ != Phase::Sending) {
        return;  // the file is out; the acknowledgement of a replaced header was still due
    }
    SourceFile& file = state_.sourceFile;
    // The transfer ends at the length that was announced, even if the file grew meanwhile.
    if (file.position() >= state_.fileLength) {
        file.close();
        conversation.fileSentInFull();
        setPhase(Phase::FileSent);
        return;
    }
    const std::int64_t remaining = std::int64_t{state_.fileLength} - file.position();
    const int size = remaining >= wire::kChunkSize ? wire::kChunkSize : static_cast<int>(remaining);
    const ByteBuffer* message = conversation.chunk(
        size, [&file](char* data, qsizetype n) { return file.readInto(data, n) == n; });
    if (message == nullptr) {
        // The file shrank or could not be read. The wire has no word for it: closing the
        // connection is how the receiver learns, at once, that no more bytes come.
        endReceiverConnection(kReadFailed);
        return;
    }
    server_.send(state_.receiverAddress, *message);
    setPhase(Phase::Sending);
    showProgress();
}

void SenderEngine::onDone() {
    // The receiver has the file: the transfer ends here, also when the DoneMessage came before
    // the file's end, and nothing more is read from the file.
    emit transferEnded(true);
    state_.sourceFile.close();
    state_.receiverAddress.clear();
    setPhase(Phase::Idle);
    prompts_.showMessage(QStringLiteral("文件发送完成!"), QStringLiteral("OK"));
}

void SenderEngine::onReceiverSilent() {
    const qint64 left = replyTimeoutMs - heard_.elapsed();
    if (left > 0) {
        replyWatch_.start(static_cast<int>(left));  // heard from since the watch was set
        return;
    }
    // The link is as good as gone; a receiver still alive behind it learns it too.
    endReceiverConnection(kReceiverLeft);
}

void SenderEngine::endReceiverConnection(const QString& text) {
    // Closed before the message is shown, so the receiver does not wait for this side's user.
    const QString receiver = state_.receiverAddress;
    abandonTransfer();
    state_.conversations.erase(receiver);
    server_.closeClient(receiver);
    prompts_.showMessage(text, kNotice);
}

void SenderEngine::onClientLeft(const QString& address) {
    const bool ownReceiver =
        address == state_.receiverAddress && phase_ != Phase::Idle && phase_ != Phase::Closed;
    state_.conversations.erase(address);
    if (address == state_.receiverAddress) {
        state_.receiverAddress.clear();
    }
    if (!ownReceiver) {
        return;
    }
    abandonTransfer();
    prompts_.showMessage(kReceiverLeft, kNotice);
}

void SenderEngine::abandonTransfer() {
    emit transferEnded(false);
    state_.sourceFile.close();
    if (const auto it = state_.conversations.find(state_.receiverAddress);
        it != state_.conversations.end()) {
        it->second.abandon();
    }
    state_.receiverAddress.clear();
    setPhase(Phase::Idle);
}

void SenderEngine::showProgress() {
    const double p = static_cast<double>(state_.sourceFile.position()) / state_.fileLength * 100.0;
    emit progressChanged(std::isnan(p) ? 0 : numbers::truncateToInt32(p));
}

void SenderEngine::onProgramExit() {
    setPhase(Phase::Closed);
    state_.sourceFile.close();
    state_.clientAddress.clear();
    state_.receiverAddress.clear();
    state_.conversations.clear();
}
