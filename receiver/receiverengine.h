#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "bytebuffer.h"
#include "outputfile.h"
#include "receiverconversation.h"

class Prompts;
class StreamClient;

// What the receiver holds of the transfer under way.
struct ReceiverState {
    std::unique_ptr<OutputFile> outputFile;  // the file being received, or none
    std::int32_t announcedLength = 0;        // file length of the latest header
    // File bytes accepted in this transfer. 64-bit: with the limit raised by hand, a peer may be
    // allowed more than a 32-bit count holds.
    std::int64_t receivedCount = 0;
    // The bytes received and not yet handled, and the conversation's phase.
    wire::ReceiverConversation conversation;
};

// The receiving half of a transfer and its completion watcher. It holds no widget: it takes the
// client's bytes, the watcher's ticks and the user's limit, and says what happened through its
// signals, which the window shows; the texts of its boxes go through the prompts.
//
// The engine asks where to save each announced file, writes each accepted chunk to a temporary
// file beside the target and acknowledges it. Its watcher, every 100 ms while a file is under
// way, reports the progress and, once the file holds as many bytes as the limit asks for,
// sends the DoneMessage and puts the file in the target's place. A sender that sends nothing
// for 45 s while a chunk is due is given up, as a connection that ended.
//
// Bytes that arrive while a message is being handled (while pending events run, or while a
// dialog or message box is open) are kept and handled afterwards, in order, each exactly once.
class ReceiverEngine : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        Idle,              // no transfer: before the first header and after each end
        Choosing,          // a header came: the save dialog asks where its file goes
        Receiving,         // the file is open, chunks are written, the watcher ticks
        NothingToReceive,  // the sender could not read its file: the watcher's next tick ends it
        Ended,             // the program is ending: nothing acts any more
    };
    enum class Outcome { Complete, CutShort };

    ReceiverEngine(StreamClient& client, Prompts& prompts, QObject* parent = nullptr);
    ~ReceiverEngine() override;

    Phase phase() const { return phase_; }
    const ReceiverState& state() const { return state_; }
    // The watcher's timer, for the window to name among its controls. Only the engine starts
    // and stops it: it runs in the phases Receiving and NothingToReceive.
    QTimer* watcher() { return &watcher_; }
    // For tests only: how long the sender may stay silent while a chunk is due (45 s).
    void setSilenceLimitForTesting(int ms) { silenceLimitMs_ = ms; }

    // The size box's text, which its user may change at any time: chunks are accepted while
    // fewer bytes than it says have come, and the file is complete once it holds that many.
    void setSizeText(const QString& text);
    void onDataArrived(const ByteBuffer& bytes);
    void onWatchTick();
    void onConnectionLost();
    void onProgramExit();

signals:
    // The announced length, as the size box shows it; it becomes the limit.
    void sizeTextChanged(const QString& text);
    // The name of the announced file as the sender sent it.
    void nameShown(const QString& name);
    // Where the last file was saved; empty while a new one is on its way.
    void savedPathChanged(const QString& path);
    // The share of the announced length on disk, in whole percent (not limited to 0..100).
    void progressChanged(int percent);
    // Connecting is no longer offered once a transfer has completed.
    void connectAllowedChanged(bool allowed);
    // A transfer of `total` bytes began: its header was accepted and acknowledged.
    void transferStarted(qint64 total);
    void transferEnded(ReceiverEngine::Outcome outcome);

private:
    void setPhase(Phase phase);
    // Handles the conversation's events in order. Every handler that may let events run (the
    // save dialog, a message box) runs inside it, so that a notification that arrives then only
    // adds its bytes.
    void handleEvents();
    void onHeader(ByteView message);
    // A header whose name length no file has: the connection ends.
    void onBadHeader();
    void onChunk(ByteView message);
    // The sender closed the connection, after every whole message it sent was handled.
    void onClosed();
    void setLimitText(const QString& text);
    void send(const ByteBuffer& bytes);
    bool readyToComplete() const;
    // The sender has sent nothing for the silence limit although a chunk is due.
    bool senderSilent() const;
    // Saves the file, tells the sender and the user, and says where the file went. False when
    // the file could not be saved: then this side gave up.
    bool complete();
    // Puts the finished file in its target's place; false when it cannot take it.
    bool saveFile();
    // Ends the transfer under way without keeping its file: the watcher stops and the temporary
    // file is thrown away (the target stays as it was).
    void dropTransfer();
    // Abandons the transfer for a reason of this side's (no file, a failed write, a sender gone
    // silent), ends the connection so that the sender learns it, and shows `text`.
    void giveUp(const QString& text);
    void showMessage(const QString& text, const QString& title);

    StreamClient& client_;
    Prompts& prompts_;
    ReceiverState state_;
    Phase phase_ = Phase::Idle;
    // Not a phase but the call stack: a handler further up is handling the conversation's events
    // (perhaps waiting in a dialog or a box, in any phase), so one that runs meanwhile only adds
    // its bytes, and the waiting handler takes them in their turn.
    bool handling_ = false;
    QString sizeText_;  // the limit as its user wrote it, and its number (empty reads as 0)
    double sizeLimit_ = 0;
    QTimer watcher_;
    // Since the sender's last byte, or the last acknowledgement: a relay that stops forwarding
    // (or a sender that froze) keeps the connection alive at TCP level, so only this notices.
    QElapsedTimer heard_;
    int silenceLimitMs_;
};
