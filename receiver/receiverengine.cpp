#include "receiverengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <optional>
#include <utility>

#include "messages.h"
#include "numbers.h"
#include "prompts.h"
#include "savename.h"
#include "streamclient.h"
#include "wiretext.h"

using prompttitles::kNotice;

namespace {

constexpr int kWatchPeriod = 100;
// How long the sender may send nothing while a chunk is due. Far above any live link's round
// trip and any pause of a busy sender; well within the minute after which a user gives up.
constexpr int kSilenceLimitMs = 45000;

const QString kWriteFailed = QStringLiteral("写入文件失败，文件接收未完成!");
const QString kConnectionLost = QStringLiteral("连接已断开，文件接收未完成!");

}  // namespace

ReceiverEngine::ReceiverEngine(StreamClient& client, Prompts& prompts, QObject* parent)
    : QObject(parent),
      client_(client),
      prompts_(prompts),
      watcher_(this),
      silenceLimitMs_(kSilenceLimitMs) {
    watcher_.setInterval(kWatchPeriod);
    connect(&watcher_, &QTimer::timeout, this, &ReceiverEngine::onWatchTick);
    heard_.start();
}

ReceiverEngine::~ReceiverEngine() = default;

void ReceiverEngine::setPhase(Phase phase) {
    phase_ = phase;
    // The watcher runs exactly while a transfer waits for its end; a new header restarts it.
    if (phase == Phase::Receiving || phase == Phase::NothingToReceive) {
        if (!watcher_.isActive()) {
            watcher_.start();
        }
    } else {
        watcher_.stop();
    }
}

void ReceiverEngine::setSizeText(const QString& text) {
    if (text != sizeText_) {
        sizeText_ = text;
        sizeLimit_ = numbers::readNumber(text);
    }
}

void ReceiverEngine::setLimitText(const QString& text) {
    setSizeText(text);
    emit sizeTextChanged(text);
}

void ReceiverEngine::onDataArrived(const ByteBuffer& bytes) {
    if (phase_ == Phase::Ended) {
        return;
    }
    heard_.start();
    state_.conversation.feed(bytes);
    if (handling_) {
        return;  // the handling under way takes these bytes in their turn
    }
    // Events already posted to the program (repaints, deferred work) run before the bytes are
    // examined. Sockets and timers are not polled here: stop-and-wait returns to the event loop
    // after every message, which serves them at once, and a poll per message would cost a
    // system call on the path that bounds the transfer rate.
    handling_ = true;
    QCoreApplication::sendPostedEvents();
    handling_ = false;
    handleEvents();
}

void ReceiverEngine::handleEvents() {
    if (handling_) {
        return;
    }
    handling_ = true;
    while (phase_ != Phase::Ended) {
        const std::optional<wire::ReceiverConversation::Event> event = state_.conversation.next();
        if (!event) {
            break;
        }
        switch (event->kind) {
            case wire::ReceiverEvent::Header:
                onHeader(event->bytes);
                break;
            case wire::ReceiverEvent::Chunk:
                onChunk(event->bytes);
                break;
            case wire::ReceiverEvent::BadHeader:
                onBadHeader();
                break;
            case wire::ReceiverEvent::Closed:
                onClosed();
                break;
        }
    }
    handling_ = false;
}

void ReceiverEngine::onHeader(ByteView message) {
    Q_ASSERT(handling_);  // the save dialog lets events run: only handleEvents calls this
    const wire::HeaderFields fields = wire::parseHeader(message);
    // A new header ends the transfer before it. A file that already holds every byte is kept
    // even though its watcher had no tick yet; anything less is thrown away. The sender has
    // moved on to the new file, so a file that cannot be kept is reported and the connection
    // stays for the new one.
    if (phase_ == Phase::Receiving && readyToComplete() && !saveFile()) {
        dropTransfer();
        showMessage(kWriteFailed, kNotice);
    }
    dropTransfer();
    emit savedPathChanged(QString());  // the path of the file before, if any
    state_.announcedLength = fields.fileLength;
    state_.receivedCount = 0;
    setLimitText(numbers::writeInteger(fields.fileLength));
    const QString name = wiretext::decodeName(fields.name);

    if (fields.fileLength < 0) {
        // The sender could not open its file. Acknowledging lets it finish its side, and the
        // watcher's next tick sends the DoneMessage so that it is ready for the next file.
        emit nameShown(name);
        send(state_.conversation.accept(fields.fileLength, 0));
        setPhase(Phase::NothingToReceive);
        return;
    }

    setPhase(Phase::Choosing);
    const QString suggested = savename::safeFileName(name);
    const std::optional<QString> chosen = prompts_.chooseFileToSave(suggested);
    if (phase_ == Phase::Ended) {
        return;  // the program ended while the dialog was open
    }
    emit nameShown(name);
    // Cancelling still saves the file, in the current folder, but never over a file there.
    const QString path = chosen ? *chosen : savename::freePathIn(QDir::current(), suggested);
    state_.outputFile = OutputFile::create(path);
    if (!state_.outputFile || !state_.outputFile->write(fields.firstChunk)) {
        // No acknowledgement; the connection ends, so that the sender does not wait for one.
        state_.conversation.refuse();
        giveUp(state_.outputFile ? kWriteFailed : QStringLiteral("无法创建文件，请另选保存位置!"));
        return;
    }
    state_.receivedCount = fields.firstChunk.size();
    send(state_.conversation.accept(fields.fileLength, fields.firstChunk.size()));
    emit transferStarted(fields.fileLength);
    setPhase(Phase::Receiving);
}

void ReceiverEngine::onChunk(ByteView message) {
    // The limit is whatever the size box says now; its user may have changed it.
    if (phase_ != Phase::Receiving ||
        !numbers::below(static_cast<double>(state_.receivedCount), sizeLimit_)) {
        return;
    }
    const ByteView payload = message.sliced(wire::kMarkerSize);
    state_.receivedCount += payload.size();
    // The acknowledgement goes out first, so that the sender reads and sends its next chunk
    // while this one is written. A write that fails is reported at once, and nothing after it
    // is acknowledged.
    send(state_.conversation.acceptChunk(payload.size()));
    if (!state_.outputFile->write(payload)) {
        giveUp(kWriteFailed);
    }
}

void ReceiverEngine::send(const ByteBuffer& bytes) {
    if (!bytes.isEmpty()) {
        client_.send(bytes);
    }
    heard_.start();  // the wait for the sender's answer starts now
}

bool ReceiverEngine::readyToComplete() const {
    // A sender that could not read its file announced a negative length: there is nothing to
    // receive, and no file, which counts as a position of -1.
    if (phase_ == Phase::NothingToReceive) {
        return numbers::atLeast(-1.0, sizeLimit_);
    }
    return phase_ == Phase::Receiving &&
           numbers::atLeast(static_cast<double>(state_.outputFile->position()), sizeLimit_);
}

bool ReceiverEngine::senderSilent() const {
    // Only while this side waits for the sender: not while its own dialog or a box is open, and
    // not once every announced byte is in.
    const wire::ReceiverPhase due = state_.conversation.phase();
    return !handling_ && phase_ == Phase::Receiving &&
           (due == wire::ReceiverPhase::AfterHeader || due == wire::ReceiverPhase::Receiving) &&
           heard_.hasExpired(silenceLimitMs_);
}

void ReceiverEngine::onWatchTick() {
    if (phase_ == Phase::Ended) {
        return;
    }
    int progress = 0;
    if (state_.outputFile && state_.announcedLength != 0) {
        const double share =
            static_cast<double>(state_.outputFile->position()) / state_.announcedLength;
        progress = numbers::truncateToInt32(share * 100.0);
    }
    emit progressChanged(progress);
    if (readyToComplete()) {
        complete();
    } else if (senderSilent()) {
        giveUp(kConnectionLost);
    }
}

void ReceiverEngine::onBadHeader() {
    // A header that announces no file: no dialog, no acknowledgement, nothing written, and the
    // bytes after it cannot be framed. A file that already holds every byte completes first.
    if (readyToComplete() && !complete()) {
        return;  // it could not be saved: reported, and the connection is closed already
    }
    giveUp(QStringLiteral("发送方发来的文件信息无效，连接已断开!"));
}

bool ReceiverEngine::complete() {
    const bool nothingSent = !state_.outputFile;
    const QString target =
        nothingSent ? QString() : QFileInfo(state_.outputFile->targetPath()).absoluteFilePath();
    // The file takes the target's place before the sender is told: a DoneMessage for a file
    // that could not be saved would make the sender report a success that did not happen.
    if (state_.outputFile && !saveFile()) {
        giveUp(kWriteFailed);
        return false;
    }
    // Where the file went: the name box keeps the name as the sender sent it.
    emit savedPathChanged(QDir::toNativeSeparators(target));
    send(state_.conversation.done());
    setPhase(Phase::Idle);
    emit connectAllowedChanged(false);
    emit transferEnded(Outcome::Complete);
    if (nothingSent) {
        showMessage(QStringLiteral("发送方无法读取该文件，未接收任何数据。"), kNotice);
    } else {
        showMessage(QStringLiteral("文件接收完成!"), QStringLiteral("OK"));
    }
    return true;
}

bool ReceiverEngine::saveFile() {
    const bool saved = state_.outputFile->commit();
    state_.outputFile.reset();
    return saved;
}

void ReceiverEngine::dropTransfer() {
    if (phase_ != Phase::Ended) {
        setPhase(Phase::Idle);
    }
    if (state_.outputFile) {
        state_.outputFile->discard();
        state_.outputFile.reset();
    }
    emit transferEnded(Outcome::CutShort);
}

void ReceiverEngine::giveUp(const QString& text) {
    // The wire has no message for this; the end of the connection is how the sender learns that
    // the file will not arrive. It ends before the box is shown: while the box is open nothing
    // more comes from the sender, and the close, made here, raises no loss to report as well.
    // Reported once: with the file and the connection gone nothing more is accepted.
    dropTransfer();
    state_.conversation.close();
    client_.disconnectFromServer();
    showMessage(text, kNotice);
}

void ReceiverEngine::onConnectionLost() {
    if (phase_ == Phase::Ended) {
        return;
    }
    // Every whole message that came before the close is handled first.
    state_.conversation.end();
    handleEvents();
}

void ReceiverEngine::onClosed() {
    if (readyToComplete()) {
        complete();
        return;
    }
    const bool underWay = phase_ == Phase::Receiving || phase_ == Phase::NothingToReceive;
    dropTransfer();
    state_.conversation.abandon();
    if (underWay) {
        showMessage(kConnectionLost, kNotice);
    }
}

void ReceiverEngine::showMessage(const QString& text, const QString& title) {
    if (handling_) {
        // Inside handleEvents: it takes what comes while the box is open.
        prompts_.showMessage(text, title);
        return;
    }
    handling_ = true;
    prompts_.showMessage(text, title);
    handling_ = false;
    handleEvents();  // the bytes that came while the box was open, and a loss
}

void ReceiverEngine::onProgramExit() {
    // A handler that is still waiting in a dialog finds this and does nothing more.
    dropTransfer();
    setPhase(Phase::Ended);
    state_.conversation.close();
}
