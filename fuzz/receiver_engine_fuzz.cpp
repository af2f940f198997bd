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

#include "enginefuzz.h"
#include "eventinput.h"
#include "framing.h"
#include "messages.h"
#include "wiredengines.h"

namespace {

struct Harness {
    QTemporaryDir work;
    // Its client is never connected: every send fails quietly. Nothing runs the event loop, so
    // the timer never ticks on its own: the input's ticks are the only ones, and a run stays the
    // same for the same input.
    ReceiverSideWith<ScriptedPrompts> side;
    // The save dialog either confirms a fixed file in the work folder or is cancelled, by turns.
    ScriptedPrompts& prompts = side.prompts;
    bool confirm = false;

    Harness() {
        side.bar.setRange(0, 100);
        QDir::setCurrent(work.path());
    }

    // Keeps answers ready for the save dialogs that the next event may open, nested ones
    // included.
    void scriptSaveAnswers() {
        while (prompts.saveAnswers.size() < 3) {
            confirm = !confirm;
            prompts.saveAnswers.push_back(confirm ? std::optional(work.filePath("chosen.bin"))
                                                  : std::nullopt);
        }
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
    h.scriptSaveAnswers();
    const std::uint8_t control = input.takeByte();
    switch (control >> 5) {
        case 0:
            h.side.engine.onWatchTick();
            break;
        case 1:
            if (!input.promptOpen()) {
                h.side.sizeBox.setText(QString::number(static_cast<int>(control & 0x1F) * 100));
            }
            break;
        case 2:
            h.side.engine.onConnectionLost();
            break;
        case 3:
            h.side.engine.onDataArrived(kPrefixes[control & 3]);
            break;
        default:
            h.side.engine.onDataArrived(input.takeBytes(control & 0x3F));
    }
    if (h.side.engine.state().conversation.bufferedSize() >
        wire::ReceiverConversation::kMaxBuffered) {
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
