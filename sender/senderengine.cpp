#include "senderengine.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>
#include <limits>
#include <utility>

#include "controls.h"
#include "messages.h"
#include "numbers.h"
#include "prompts.h"
#include "streamserver.h"
#include "wiretext.h"

namespace {

const QString kTitleNotice = QStringLiteral("提示");

int replyTimeoutMs = SenderEngine::kReplyTimeoutMs;

}  // namespace

void SenderEngine::setReplyTimeoutForTesting(int ms) {
    replyTimeoutMs = ms;
}

SenderEngine::SenderEngine(const SenderControls& controls, StreamServer& server, Prompts& prompts,
                           QObject* parent)
    : QObject(parent), controls_(controls), server_(server), prompts_(prompts) {
    replyWatch_.setSingleShot(true);
    replyWatch_.setInterval(replyTimeoutMs);
    connect(&replyWatch_, &QTimer::timeout, this, &SenderEngine::onReceiverSilent);
}

SenderEngine::~SenderEngine() = default;

QString SenderEngine::nameFromPath(const QString& path) {
    // The pieces are the stretches before each "/" and the stretch after the last one when it
    // is not empty; the name is the last piece.
    QString name;
    qsizetype start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] == u'/') {
            name = path.mid(start, i - start);
            start = i + 1;
        }
    }
    if (start < path.size()) {
        name = path.mid(start);
    }
    return name;
}

void SenderEngine::onWindowCreated() {
    state_.markerBytes = wire::marker();
}

void SenderEngine::onClientEntered(const QString& address) {
    state_.conversations[address] = {};
    state_.clientAddress = address;
    controls_.编辑框客户->setText(state_.clientAddress);
}

void SenderEngine::onBrowseClicked() {
    if (const std::optional<QString> chosen = prompts_.chooseFileToOpen(lastBrowsed_)) {
        lastBrowsed_ = *chosen;
        controls_.编辑框路径->setText(*chosen);
    }
}

void SenderEngine::onSendClicked() {
    if (state_.clientAddress.isEmpty()) {
        prompts_.showMessage(QStringLiteral("无接收客户，无法发送文件!"), kTitleNotice);
        return;
    }
    const QString path = controls_.编辑框路径->text();
    if (path.isEmpty()) {
        prompts_.showMessage(QStringLiteral("请选择要发送的文件!"), kTitleNotice);
        return;
    }
    SourceFile file = SourceFile::open(path);
    if (!file.isOpen()) {
        prompts_.showMessage(QStringLiteral("无法打开文件，请检查文件路径!"), kTitleNotice);
        return;
    }
    const std::int64_t length = file.length();
    if (length > std::numeric_limits<std::int32_t>::max()) {
        prompts_.showMessage(QStringLiteral("文件超过 2147483647 字节，无法发送!"), kTitleNotice);
        return;
    }
    const auto fileLength = static_cast<std::int32_t>(length);
    file.seekToStart();
    const ByteBuffer chunk = file.read(wire::firstChunkSize(fileLength));
    if (chunk.size() != wire::firstChunkSize(fileLength)) {
        prompts_.showMessage(QStringLiteral("读取文件失败，文件发送未完成!"), kTitleNotice);
        return;
    }
    // A new Send replaces the file of a transfer that is still waiting for its first
    // acknowledgement; the old file is closed, never read again. When the new file goes to
    // another peer, the old peer's replies no longer count.
    if (!state_.receiverAddress.isEmpty() && state_.receiverAddress != state_.clientAddress) {
        wire::SenderConversation& old = conversationOf(state_.receiverAddress);
        old.reset();
        old.discardBuffered();
    }
    state_.receiverAddress = state_.clientAddress;
    state_.sourceFile = std::move(file);
    state_.fileLength = fileLength;
    controls_.编辑框大小->setText(numbers::writeInteger(fileLength));
    const ByteBuffer name = wiretext::encodeName(nameFromPath(path));
    const ByteBuffer header = wire::buildHeader(fileLength, name, chunk);
    if (!server_.send(state_.receiverAddress, header)) {
        abandonTransfer();
        prompts_.showMessage(QStringLiteral("接收方已断开，文件发送未完成!"), kTitleNotice);
        return;
    }
    conversationOf(state_.receiverAddress).headerSent();
    headerUnacknowledged_ = true;
    replyWatch_.stop();  // the header's acknowledgement waits for the receiver's user
    showProgress();
}

void SenderEngine::onDataArrived(const ByteBuffer& bytes, const QString& address) {
    auto it = state_.conversations.find(address);
    if (it == state_.conversations.end()) {
        return;  // every connection has a conversation from its entry to its departure
    }
    if (address == state_.receiverAddress && replyWatch_.isActive()) {
        replyWatch_.start();  // the receiver is alive, however slow
    }
    it->second.feed(bytes);
    // The conversation yields only the replies that a transfer awaits: a stray Ack or Done,
    // before any Send, between transfers or after the end, changes nothing.
    while (const std::optional<wire::FrameKind> kind = it->second.next()) {
        if (address != state_.receiverAddress) {
            continue;  // another peer's replies never touch the transfer
        }
        if (*kind == wire::FrameKind::Ack) {
            onAck(it->second);
        } else if (*kind == wire::FrameKind::Done) {
            onDone(it->second);
        }
        // A message box lets other events run, and the peer may have left meanwhile.
        it = state_.conversations.find(address);
        if (it == state_.conversations.end()) {
            return;
        }
    }
}

wire::SenderConversation& SenderEngine::conversationOf(const QString& address) {
    return state_.conversations[address];
}

void SenderEngine::onAck(wire::SenderConversation& conversation) {
    controls_.按钮发送->setEnabled(false);
    if (std::exchange(headerUnacknowledged_, false)) {
        emit transferStarted(state_.fileLength);
    }
    SourceFile& file = state_.sourceFile;
    // The transfer ends at the length that was announced, even if the file grew meanwhile.
    if (!file.isOpen() || file.position() >= state_.fileLength) {
        if (file.isOpen()) {
            file.close();
            conversation.fileSentInFull();
            replyWatch_.start();
        }
        return;
    }
    const std::int64_t remaining = std::int64_t{state_.fileLength} - file.position();
    const int size = remaining >= wire::kChunkSize ? wire::kChunkSize : static_cast<int>(remaining);
    // One buffer serves every chunk: the Marker stays in front and the data is read behind it.
    ByteBuffer& message = state_.outgoing;
    if (message.size() != wire::kMarkerSize + size) {
        message = wire::buildChunk(ByteBuffer(size, '\0'));
    }
    if (file.readInto(message.data() + wire::kMarkerSize, size) != size) {
        // The file shrank or could not be read. The wire has no word for it: closing the
        // connection is how the receiver learns, at once, that no more bytes come. It is closed
        // before the message is shown, so the receiver does not wait for this side's user.
        const QString receiver = state_.receiverAddress;
        abandonTransfer();
        state_.conversations.erase(receiver);
        server_.closeClient(receiver);
        prompts_.showMessage(QStringLiteral("读取文件失败，文件发送未完成!"), kTitleNotice);
        return;
    }
    server_.send(state_.receiverAddress, message);
    conversation.chunkSent();
    replyWatch_.start();
    showProgress();
}

void SenderEngine::onDone(wire::SenderConversation& conversation) {
    // The receiver has the file: the transfer ends here, also when the DoneMessage came before
    // the file's end, and nothing more is read from the file.
    conversation.reset();
    headerUnacknowledged_ = false;
    replyWatch_.stop();
    emit transferEnded(true);
    state_.sourceFile.close();
    state_.receiverAddress.clear();
    controls_.按钮发送->setEnabled(true);
    prompts_.showMessage(QStringLiteral("文件发送完成!"), QStringLiteral("OK"));
}

void SenderEngine::onClientLeft(const QString& address) {
    const bool ownReceiver = address == state_.receiverAddress && transferUnderWay();
    state_.conversations.erase(address);
    if (address == state_.receiverAddress) {
        state_.receiverAddress.clear();
    }
    if (!ownReceiver) {
        return;
    }
    abandonTransfer();
    prompts_.showMessage(QStringLiteral("接收方已断开，文件发送未完成!"), kTitleNotice);
}

void SenderEngine::onReceiverSilent() {
    // The link is as good as gone: the transfer ends here, and its connection is closed, so that
    // a receiver still alive behind it learns it too. The closing raises no departure of its own.
    const QString receiver = state_.receiverAddress;
    abandonTransfer();
    state_.conversations.erase(receiver);
    server_.closeClient(receiver);
    prompts_.showMessage(QStringLiteral("接收方已断开，文件发送未完成!"), kTitleNotice);
}

bool SenderEngine::transferUnderWay() const {
    if (state_.sourceFile.isOpen()) {
        return true;
    }
    const auto it = state_.conversations.find(state_.receiverAddress);
    return it != state_.conversations.end() && it->second.transferUnderWay();
}

void SenderEngine::abandonTransfer() {
    headerUnacknowledged_ = false;
    replyWatch_.stop();
    emit transferEnded(false);
    state_.sourceFile.close();
    if (const auto it = state_.conversations.find(state_.receiverAddress);
        it != state_.conversations.end()) {
        it->second.reset();
        it->second.discardBuffered();
    }
    state_.receiverAddress.clear();
    controls_.按钮发送->setEnabled(true);
}

void SenderEngine::showProgress() {
    const double p = static_cast<double>(state_.sourceFile.position()) / state_.fileLength * 100.0;
    controls::setBarPosition(controls_.进度条1, std::isnan(p) ? 0 : numbers::truncateToInt32(p));
}

void SenderEngine::onProgramExit() {
    state_.sourceFile.close();
    state_.clientAddress.clear();
    state_.markerBytes.clear();
    state_.conversations.clear();
}
