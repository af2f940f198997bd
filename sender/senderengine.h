#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <map>

#include "bytebuffer.h"
#include "filesystemkind.h"
#include "senderconversation.h"
#include "sourcefile.h"

class Prompts;
class StreamServer;

// What the sender's engine keeps between events.
struct SenderState {
    QString clientAddress;        // the peer that entered last; the next Send goes to it
    QString receiverAddress;      // the peer of the transfer under way; empty between transfers
    SourceFile sourceFile;        // the file being sent
    std::int32_t fileLength = 0;  // its length at Send: the divisor of the progress
    // One per connected peer: its bytes are assembled on their own, so that one peer's bytes
    // can never advance another's transfer or break up its DoneMessage.
    std::map<QString, wire::SenderConversation> conversations;
};

// The sending half of a transfer: it remembers the receiver that connected last, sends the chosen
// file as one HeaderMessage with the first chunk and then one ChunkMessage per AckMessage, closes
// the file when an acknowledgement finds it at its end, and ends the transfer on the DoneMessage.
//
// A transfer belongs to the connection its header went to: every chunk goes there, and only that
// connection's acknowledgements and DoneMessage count. A peer that connects meanwhile becomes the
// receiver of the next Send, not of the file under way. A reply that no transfer awaits (before
// any Send, between transfers, from another peer) changes nothing; the DoneMessage ends the
// transfer and closes the file wherever it stands. When the file cannot be read on, or the
// receiver falls silent, the engine closes the receiver's connection, since the wire has no other
// way to tell it.
//
// The engine holds no control: it takes commands (send, browse) with what the user typed, and
// says what happened through its signals; the window shows it. Messages and dialogs go through
// the prompts.
class SenderEngine : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        Idle,        // no transfer; Send may start one
        HeaderSent,  // the header awaits its acknowledgement: the receiver's user is choosing
                     // where to save, and a new Send still replaces the file
        Sending,     // chunks go out, one per acknowledgement; Send waits for the end
        FileSent,    // the file went out in full and is closed; the DoneMessage is due
        Closed,      // the program is ending: nothing more is sent or taken
    };

    SenderEngine(StreamServer& server, Prompts& prompts, QObject* parent = nullptr);
    ~SenderEngine() override;

    Phase phase() const { return phase_; }
    bool sendAllowed() const { return phase_ == Phase::Idle || phase_ == Phase::HeaderSent; }
    const SenderState& state() const { return state_; }

    // How long the transfer's receiver may stay silent while a chunk's acknowledgement or the
    // DoneMessage is due before the link counts as broken: a relay that stopped forwarding, or a
    // receiver that froze, still answers at TCP level, so the kernel's checks never fire.
    static constexpr int kReplyTimeoutMs = 45000;
    // For tests only: the time used by engines made from now on.
    static void setReplyTimeoutForTesting(int ms);

    // The name sent for a path: the part after its last separator of folders, "/" on POSIX
    // systems, "\" or "/" on Windows (a path that ends in one gives its last folder's name, a
    // separator alone the empty name).
    static QString nameFromPath(const QString& path, FileSystemKind kind = thisFileSystem());

    // The user's commands: send the file at `path` (the path as typed or chosen), and pick a file.
    void send(const QString& path);
    void browse();

    // The server's events.
    void onClientEntered(const QString& address);
    void onDataArrived(const ByteBuffer& bytes, const QString& address);
    void onClientLeft(const QString& address);

    void onProgramExit();

signals:
    void clientShown(const QString& address);  // the receiver that entered last
    void pathChosen(const QString& path);      // the file picked with browse()
    void sizeShown(const QString& text);       // the file's length, as it is shown
    void progressChanged(int percent);         // of the file sent, truncated
    void sendAllowedChanged(bool allowed);
    // A transfer of `total` bytes began: the receiver acknowledged its header. Not at Send, so
    // that the time its user takes to choose where to save does not count against the rate.
    void transferStarted(qint64 total);
    // The transfer ended: complete on the DoneMessage, cut short otherwise. When cut short it is
    // raised before the file is closed, so the file's position still tells how far it got.
    void transferEnded(bool complete);

private:
    void setPhase(Phase phase);
    void onAck(wire::SenderConversation& conversation);
    void onDone();
    void onReceiverSilent();
    void showProgress();
    void abandonTransfer();
    // Abandons the transfer, closes its receiver's connection (which raises no departure) and
    // tells the user why.
    void endReceiverConnection(const QString& text);

    StreamServer& server_;
    Prompts& prompts_;
    SenderState state_;
    Phase phase_ = Phase::Idle;
    QString lastBrowsed_;
    // Runs while a reply is due that comes without a person's say: the acknowledgement of a
    // chunk, or the DoneMessage. Never for the header's: the receiver's user may keep the save
    // dialog open for as long as they like. `heard_` is restarted by each chunk sent and each
    // byte from the receiver; the watch, set once, looks at it when it fires and sets itself
    // for the rest of the limit, so a chunk costs a clock read rather than a timer set anew.
    QTimer replyWatch_;
    QElapsedTimer heard_;
};
