// Arbitrary notification sequences into the receiver's engine, with watcher ticks, edits of the
// size box and lost connections between them, some of them while a prompt is open. Nothing may
// crash or read out of bounds, the bytes held stay bounded, and every file written lands in the
// folder the engine was given.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <cstdlib>

#include "eventinput.h"
#include "framing.h"
#include "fuzzprompts.h"
#include "messages.h"
#include "receiver/receiverengine.h"
#include "receiver/receiverwiring.h"
#include "streamclient.h"

namespace {

struct Harness {
    QTemporaryDir work;
    QLineEdit size, name;
    QProgressBar bar;
    QPushButton connectButton;
    QTimer timer;
    // The save dialog either confirms a fixed file in the work folder or is cancelled, by turns.
    FuzzPrompts prompts;
    bool confirm = false;
    StreamClient client;  // never connected: every send fails quietly
    const ReceiverControls controls{&size, &name, &bar, &connectButton, &timer};
    ReceiverEngine engine{controls, client, prompts};

    Harness() {
        bar.setRange(0, 100);
        prompts.saveAnswer = [this]() -> std::optional<QString> {
            confirm = !confirm;
            if (confirm) {
                return work.filePath("chosen.bin");
            }
            return std::nullopt;
        };
        QDir::setCurrent(work.path());
        // Nothing runs the event loop, so the timer never ticks on its own: the input's ticks
        // are the only ones, and a run stays the same for the same input.
        wireReceiver(engine, controls, client);
        engine.onWindowCreated();
    }
};

EventInput input;

const QByteArray kPrefixes[4] = {
    wire::buildHeader(2500, "a.txt", QByteArray(1000, 'a')),
    wire::buildHeader(3, "../x", "abc"),
    wire::buildChunk(QByteArray(1000, 'c')),
    wire::buildHeader(-1, "neg", {}),
};

// Runs the input's next event. While a prompt is open, the person cannot type into the size
// box, so that event is read and dropped.
void runNextEvent(Harness& h) {
    const std::uint8_t control = input.takeByte();
    switch (control >> 5) {
        case 0:
            h.engine.onWatchTick();
            break;
        case 1:
            if (!input.promptOpen()) {
                h.size.setText(QString::number(static_cast<int>(control & 0x1F) * 100));
            }
            break;
        case 2:
            h.engine.onConnectionLost();
            break;
        case 3:
            h.engine.onDataArrived(kPrefixes[control & 3]);
            break;
        default:
            h.engine.onDataArrived(input.takeBytes(control & 0x3F));
    }
    if (h.engine.state().conversation.bufferedSize() >
        wire::kHeaderFixedSize + wire::kMaxNameLength + 2 * wire::kMaxChunkMessageSize + 64) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    EngineFuzz<Harness>::start(argc, argv, input, runNextEvent);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = EngineFuzz<Harness>::run(data, size);
    // Whatever was written stays inside the work folder.
    for (const QString& entry :
         QDir(h.work.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        if (QFileInfo(h.work.filePath(entry)).isDir()) {
            std::abort();  // the engine never makes folders
        }
        QFile::remove(h.work.filePath(entry));
    }
    return 0;
}
