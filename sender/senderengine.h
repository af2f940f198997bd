#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <map>

#include "bytebuffer.h"
#include "senderconversation.h"
#include "sourcefile.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class Prompts;
class StreamServer;

// The controls of the sender's main window that the engine reads and writes.
struct SenderControls {
    QLineEdit* 编辑框路径;  // path of the file to send
    QLineEdit* 编辑框客户;  // ClientAddress of the receiver that entered last
    QLineEdit* 编辑框大小;  // the file's length in bytes
    QProgressBar* 进度条1;  // percentage sent
    QPushButton* 按钮发送;  // Send
};

// The program's one state record.
struct SenderState {
    QString clientAddress;        // the peer that entered last; the next Send goes to it
    QString receiverAddress;      // the peer of the transfer under way; empty between transfers
    SourceFile sourceFile;        // the file being sent
    std::int32_t fileLength = 0;  // its length at Send: the divisor of the progress
    ByteBuffer markerBytes;       // "^&*", made when the window is created
    // One per connected peer: its bytes are assembled on their own, so that one peer's bytes
    // can never advance another's transfer or break up its DoneMessage.
    std::map<QString, wire::SenderConversation> conversations;
    ByteBuffer outgoing;  // the ChunkMessage being sent, reused for every chunk
};

// The sending half of a transfer: it remembers the receiver that connected last, sends the chosen
// file as one HeaderMessage with the first chunk and then one ChunkMessage per AckMessage, closes
// the file when an acknowledgement finds it at its end, and ends the transfer on the DoneMessage.
//
// A transfer belongs to the connection its header went to: every chunk goes there, and only that
// connection's acknowledgements and DoneMessage count. A peer that connects meanwhile becomes the
// receiver of the next Send, not of the file under way. A reply that no transfer awaits (before
// any Send, between transfers, from another peer) changes nothing; the DoneMessage ends the
// transfer and closes the file wherever it stands. When the file cannot be read on, the engine
// closes the receiver's connection, since the wire has no other way to tell it.
class SenderEngine : public QObject {
    Q_OBJECT
public:
    SenderEngine(const SenderControls& controls, StreamServer& server, Prompts& prompts,
                 QObject* parent = nullptr);
    ~SenderEngine() override;

    const SenderState& state() const { return state_; }

    // How long the transfer's receiver may stay silent while a chunk's acknowledgement or the
    // DoneMessage is due before the link counts as broken: a relay that stopped forwarding, or a
    // receiver that froze, still answers at TCP level, so the kernel's checks never fire.
    static constexpr int kReplyTimeoutMs = 45000;
    // For tests only: the time used by engines made from now on.
    static void setReplyTimeoutForTesting(int ms);

    // The name sent for a path: the part after its last "/" (a path that ends in "/" gives its
    // last folder's name, "/" alone the empty name).
    static QString nameFromPath(const QString& path);

    void onWindowCreated();
    void onClientEntered(const QString& address);
    void onBrowseClicked();
    void onSendClicked();
    void onDataArrived(const ByteBuffer& bytes, const QString& address);
    void onClientLeft(const QString& address);
    void onProgramExit();

signals:
    // A transfer of `total` bytes began: the receiver acknowledged its header. Not at Send, so
    // that the time its user takes to choose where to save does not count against the rate.
    void transferStarted(qint64 total);
    // The transfer ended: complete on the DoneMessage, cut short otherwise. When cut short it is
    // raised before the file is closed, so the file's position still tells how far it got.
    void transferEnded(bool complete);

private:
    // The replies that the transfer's receiver's conversation yields.
    void onAck(wire::SenderConversation& conversation);
    void onDone(wire::SenderConversation& conversation);
    void showProgress();
    void abandonTransfer();
    bool transferUnderWay() const;
    void onReceiverSilent();
    wire::SenderConversation& conversationOf(const QString& address);

    SenderControls controls_;
    StreamServer& server_;
    Prompts& prompts_;
    SenderState state_;
    QString lastBrowsed_;
    // The transfer's header went out and its first acknowledgement has not come yet.
    bool headerUnacknowledged_ = false;
    // Runs while a reply is due that comes without a person's say: the acknowledgement of a
    // chunk, or the DoneMessage. Never for the header's: the receiver's user may keep the save
    // dialog open for as long as they like. Each byte from the receiver starts it again.
    QTimer replyWatch_;
};
