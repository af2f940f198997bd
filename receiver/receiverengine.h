#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

#include "bytebuffer.h"
#include "outputfile.h"
#include "receiverconversation.h"

class QDir;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class Prompts;
class StreamClient;

// The controls of the receiver's main window that the engine and its watcher read and write.
struct ReceiverControls {
    QLineEdit* 编辑框文件大小;  // announced length; the limit is read back from its text
    QLineEdit* 编辑框文件名;    // the name as the sender sent it; its tooltip, where it went
    QProgressBar* 进度条1;      // percentage received
    QPushButton* 按钮连接;      // Connect: disabled at each completion
    QTimer* 时钟1;              // the completion watcher's 100 ms tick
};

// The program's one state record.
struct ReceiverState {
    std::unique_ptr<OutputFile> outputFile;  // the file being received, or none
    std::int32_t announcedLength = 0;        // file length of the latest header
    ByteBuffer markerBytes;                  // "^&*", made when the window is created
    // File bytes accepted in this transfer. 64-bit: with the size box raised by hand, a peer may
    // be allowed more than a 32-bit count holds.
    std::int64_t receivedCount = 0;
    // The bytes received and not yet handled, and what the sender is due to send next.
    wire::ReceiverConversation conversation;
};

// The receiving half of a transfer and its completion watcher.
//
// The engine assembles whole messages from the stream, asks where to save each announced file,
// writes each accepted chunk to a temporary file beside the target and acknowledges it. The
// watcher, on each tick of 时钟1, shows the progress and, once the file holds as many bytes as
// the size box asks for, sends the DoneMessage and puts the file in the target's place.
//
// Bytes that arrive while a notification is being handled (while pending events run, or while
// a dialog or message box is open) are kept and handled afterwards, in order, each exactly once.
class ReceiverEngine : public QObject {
    Q_OBJECT
public:
    ReceiverEngine(const ReceiverControls& controls, StreamClient& client, Prompts& prompts,
                   QObject* parent = nullptr);
    ~ReceiverEngine() override;

    const ReceiverState& state() const { return state_; }

    // The name a file may be saved under, made from the name a peer sent: the last piece after
    // any "/" or "\", control characters turned into "_", and "未命名文件" for an empty name,
    // "." or "..". The result never leaves the folder it is put in, and fits the file system's
    // 255 bytes: a longer name is cut between characters before its extension.
    static QString safeFileName(const QString& sentName);
    // The path of `name` in `folder`, or of the first of "name (1).ext", "name (2).ext", ...
    // that does not exist there yet; each shortened before its number as `name` is.
    static QString freePathIn(const QDir& folder, const QString& name);

    // For tests only: how long the sender may stay silent while a chunk is due (45 s).
    void setSilenceLimitForTesting(int ms) { silenceLimitMs_ = ms; }

    void onWindowCreated();
    void onDataArrived(const ByteBuffer& bytes);
    void onWatchTick();
    void onConnectionLost();
    void onProgramExit();

signals:
    // A transfer of `total` bytes began: its header was accepted and acknowledged.
    void transferStarted(qint64 total);
    // The transfer ended: complete when the DoneMessage went out, cut short otherwise.
    void transferEnded(bool complete);

private:
    // Handles the buffered messages in order, then a loss of the connection that came meanwhile.
    // Every handler that may let events run (the save dialog, a message box) runs inside it, with
    // busy_ set, so that a notification that arrives then only adds its bytes.
    void handleBuffered();
    void onHeader(ByteView message);
    // A header whose name length no file has: the connection ends.
    void onBadHeader();
    void onChunk(ByteView message);
    double sizeLimit();
    std::int64_t writtenPosition() const;
    // A transfer is under way: its header started the watcher, which runs until the end.
    bool watching() const;
    bool readyToComplete();
    // Sends the AckMessage; the wait for the sender's next message starts now.
    void acknowledge();
    // The sender has sent nothing for the silence limit although a chunk is due.
    bool senderSilent() const;
    // Saves the file, tells the sender and the user, and shows where the file went in the name
    // box's tooltip. False when the file could not be saved: then this side gave up.
    bool complete();
    // Puts the finished file in its target's place; false when it cannot take it.
    bool saveFile();
    // Ends the transfer under way without keeping its file: the watcher stops, the temporary
    // file is thrown away (the target stays as it was) and nothing more is expected.
    void abandonTransfer();
    // Abandons the transfer for a reason of this side's (no file, a failed write), ends the
    // connection so that the sender learns it, and shows `text`.
    void giveUp(const QString& text);
    void finishLoss();
    void showMessage(const QString& text, const QString& title);

    ReceiverControls controls_;
    StreamClient& client_;
    Prompts& prompts_;
    ReceiverState state_;
    bool busy_ = false;   // messages are being handled (perhaps in a dialog), or a box is open
    bool lost_ = false;   // the connection went while busy; handled afterwards
    bool ended_ = false;  // the program is ending: no handler acts any more
    // The size box's text last read, and its number (an empty text reads as 0).
    QString sizeText_;
    double sizeValue_ = 0;
    // Since the sender's last byte, or the last acknowledgement: a relay that stops forwarding
    // (or a sender that froze) keeps the connection alive at TCP level, so only this notices.
    QElapsedTimer heard_;
    int silenceLimitMs_;
};
