#include "receiverengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <utility>

#include "controls.h"
#include "messages.h"
#include "numbers.h"
#include "prompts.h"
#include "streamclient.h"
#include "wiretext.h"

namespace {

const QString kTitleNotice = QStringLiteral("提示");
constexpr int kWatchPeriod = 100;

bool pathTaken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();  // a dangling link is still someone's file
}

}  // namespace

ReceiverEngine::ReceiverEngine(const ReceiverControls& controls, StreamClient& client,
                               Prompts& prompts, QObject* parent)
    : QObject(parent), controls_(controls), client_(client), prompts_(prompts) {}

ReceiverEngine::~ReceiverEngine() = default;

QString ReceiverEngine::safeFileName(const QString& sentName) {
    const qsizetype cut = std::max(sentName.lastIndexOf(u'/'), sentName.lastIndexOf(u'\\'));
    QString name = sentName.mid(cut + 1);
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = u'_';
        }
    }
    if (name.isEmpty() || name == u"." || name == u"..") {
        return QStringLiteral("未命名文件");
    }
    return name;
}

QString ReceiverEngine::freePathIn(const QDir& folder, const QString& name) {
    const QString plain = folder.absoluteFilePath(name);
    if (!pathTaken(plain)) {
        return plain;
    }
    // "report.txt" becomes "report (1).txt"; a name that only begins with a dot keeps it whole.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int i = 1;; ++i) {
        const QString candidate = folder.absoluteFilePath(
            base + QStringLiteral(" (") + QString::number(i) + QLatin1Char(')') + extension);
        if (!pathTaken(candidate)) {
            return candidate;
        }
    }
}

void ReceiverEngine::onWindowCreated() {
    state_.markerBytes = wire::marker();
}

void ReceiverEngine::onDataArrived(const ByteBuffer& bytes) {
    if (ended_) {
        return;
    }
    state_.conversation.feed(bytes);
    if (busy_) {
        return;  // the handling under way takes these bytes in their turn
    }
    // Events already posted to the program (repaints, deferred work) run before the bytes are
    // examined. Sockets and timers are not polled here: stop-and-wait returns to the event loop
    // after every message, which serves them at once, and a poll per message would cost a
    // system call on the path that bounds the transfer rate.
    busy_ = true;
    QCoreApplication::sendPostedEvents();
    busy_ = false;
    handleBuffered();
}

void ReceiverEngine::handleBuffered() {
    if (busy_) {
        return;
    }
    busy_ = true;
    while (!ended_) {
        const std::optional<wire::ReceiverConversation::Message> message =
            state_.conversation.next();
        if (!message) {
            break;
        }
        if (message->kind == wire::FrameKind::Header) {
            onHeader(message->bytes);
        } else {
            onChunk(message->bytes);
        }
    }
    busy_ = false;
    if (lost_ && !ended_) {
        finishLoss();
    }
}

void ReceiverEngine::onHeader(ByteView message) {
    Q_ASSERT(busy_);  // the save dialog lets events run: only handleBuffered calls this
    const wire::HeaderFields fields = wire::parseHeader(message);
    // A new header ends the transfer before it. A file that already holds every byte is kept
    // even though its watcher had no tick yet; anything less is thrown away.
    if (state_.outputFile && readyToComplete()) {
        saveFile();
    }
    abandonTransfer();
    state_.announcedLength = fields.fileLength;
    state_.receivedCount = 0;
    controls_.编辑框文件大小->setText(numbers::writeInteger(fields.fileLength));
    const QString name = wiretext::decodeName(fields.name);

    if (fields.fileLength < 0) {
        // The sender could not open its file. Acknowledging lets it finish its side, and the
        // watcher's next tick sends the DoneMessage so that it is ready for the next file.
        controls_.编辑框文件名->setText(name);
        client_.send(state_.markerBytes);
        controls::setTimerPeriod(controls_.时钟1, kWatchPeriod);
        return;
    }

    const QString suggested = safeFileName(name);
    const std::optional<QString> chosen = prompts_.chooseFileToSave(suggested);
    if (ended_) {
        return;  // the program ended while the dialog was open
    }
    controls_.编辑框文件名->setText(name);
    // Cancelling still saves the file, in the current folder, but never over a file there.
    const QString path = chosen ? *chosen : freePathIn(QDir::current(), suggested);
    state_.outputFile = OutputFile::create(path);
    if (!state_.outputFile) {
        // No acknowledgement: the sender's Send button stays usable, so its user can try again.
        state_.conversation.headerRefused();
        showMessage(QStringLiteral("无法创建文件，请另选保存位置!"), kTitleNotice);
        return;
    }
    if (!state_.outputFile->write(fields.firstChunk)) {
        failWrite();
        return;
    }
    state_.receivedCount = fields.firstChunk.size();
    client_.send(state_.markerBytes);
    emit transferStarted(fields.fileLength);
    controls::setTimerPeriod(controls_.时钟1, kWatchPeriod);
    state_.conversation.headerAccepted(fields.fileLength, fields.firstChunk.size());
}

void ReceiverEngine::onChunk(ByteView message) {
    // The limit is whatever the size box says now; its user may have changed it.
    const double size = sizeLimit();
    if (!state_.outputFile || !numbers::below(static_cast<double>(state_.receivedCount), size)) {
        return;
    }
    const ByteView payload = message.sliced(wire::kMarkerSize);
    state_.receivedCount += payload.size();
    // The acknowledgement goes out first, so that the sender reads and sends its next chunk
    // while this one is written. A write that fails is reported at once, and nothing after it
    // is acknowledged.
    client_.send(state_.markerBytes);
    if (!state_.outputFile->write(payload)) {
        failWrite();
        return;
    }
    state_.conversation.chunkAccepted(payload.size());
}

double ReceiverEngine::sizeLimit() {
    // Read back from the box each time, since its user may change it; the number is worked out
    // again only when the text changed.
    const QString text = controls_.编辑框文件大小->text();
    if (text != sizeText_) {
        sizeText_ = text;
        sizeValue_ = numbers::readNumber(text);
    }
    return sizeValue_;
}

std::int64_t ReceiverEngine::writtenPosition() const {
    return state_.outputFile ? state_.outputFile->position() : -1;
}

bool ReceiverEngine::watching() const {
    return controls::timerPeriod(controls_.时钟1) > 0;
}

bool ReceiverEngine::readyToComplete() {
    // A sender that could not read its file announced a negative length: there is nothing to
    // receive, and no file, and the transfer is complete at once.
    const bool nothingToReceive = state_.announcedLength < 0 && watching();
    if (!state_.outputFile && !nothingToReceive) {
        return false;
    }
    return numbers::atLeast(static_cast<double>(writtenPosition()), sizeLimit());
}

void ReceiverEngine::onWatchTick() {
    if (ended_) {
        return;
    }
    int progress = 0;
    if (state_.outputFile && state_.announcedLength != 0) {
        const double share = static_cast<double>(writtenPosition()) / state_.announcedLength;
        progress = numbers::truncateToInt32(share * 100.0);
    }
    controls::setBarPosition(controls_.进度条1, progress);
    if (readyToComplete()) {
        complete();
    }
}

void ReceiverEngine::complete() {
    const bool nothingSent = !state_.outputFile;
    // The file takes the target's place before the sender is told: a DoneMessage for a file
    // that could not be saved would make the sender report a success that did not happen.
    if (state_.outputFile && !saveFile()) {
        return;
    }
    client_.send(state_.markerBytes + state_.markerBytes);
    controls::setTimerPeriod(controls_.时钟1, 0);
    state_.conversation.reset();
    controls_.按钮连接->setEnabled(false);
    emit transferEnded(true);
    if (nothingSent) {
        showMessage(QStringLiteral("发送方无法读取该文件，未接收任何数据。"), kTitleNotice);
    } else {
        showMessage(QStringLiteral("文件接收完成!"), QStringLiteral("OK"));
    }
}

bool ReceiverEngine::saveFile() {
    const bool saved = state_.outputFile->commit();
    state_.outputFile.reset();
    if (!saved) {
        failWrite();
    }
    return saved;
}

void ReceiverEngine::abandonTransfer() {
    controls::setTimerPeriod(controls_.时钟1, 0);
    if (state_.outputFile) {
        state_.outputFile->discard();
        state_.outputFile.reset();
    }
    state_.conversation.reset();
    emit transferEnded(false);
}

void ReceiverEngine::failWrite() {
    // Reported once: with the file gone no further chunk is accepted or acknowledged.
    abandonTransfer();
    showMessage(QStringLiteral("写入文件失败，文件接收未完成!"), kTitleNotice);
}

void ReceiverEngine::onConnectionLost() {
    if (ended_) {
        return;
    }
    lost_ = true;
    if (!busy_) {
        finishLoss();
    }
}

void ReceiverEngine::finishLoss() {
    // Every whole message that came before the close has been handled by now; what is left is
    // the start of one that will never be finished.
    lost_ = false;
    state_.conversation.discardBuffered();
    if (readyToComplete()) {
        complete();
        return;
    }
    const bool underWay = state_.outputFile || watching();
    abandonTransfer();
    if (underWay) {
        showMessage(QStringLiteral("连接已断开，文件接收未完成!"), kTitleNotice);
    }
}

void ReceiverEngine::showMessage(const QString& text, const QString& title) {
    if (busy_) {
        // Inside handleBuffered: it takes what comes while the box is open.
        prompts_.showMessage(text, title);
        return;
    }
    busy_ = true;
    prompts_.showMessage(text, title);
    busy_ = false;
    handleBuffered();  // the bytes that came while the box was open, and a loss
}

void ReceiverEngine::onProgramExit() {
    // A handler that is still waiting in a dialog finds this and does nothing more.
    ended_ = true;
    abandonTransfer();
    state_.conversation.discardBuffered();
    state_.markerBytes.clear();
}
