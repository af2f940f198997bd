// Arbitrary notifications into the sender's engine, interleaved with Send presses, over a real
// loopback connection, some of them while a message box is open: nothing may crash, leak or read
// out of bounds, and the engine never holds more than a DoneMessage's worth of unexplained bytes.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpSocket>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "enginefuzz.h"
#include "eventinput.h"
#include "wiredengines.h"

namespace {

struct Harness {
    SenderSideWith<ScriptedPrompts> side;
    ScriptedPrompts& prompts = side.prompts;
    // Never writes and never leaves: the input hands the engine its data directly.
    QTcpSocket peer;
    QString files[3];

    Harness() {
        peer.connectToHost(QHostAddress::LocalHost, side.server.listeningPort());
        peer.waitForConnected(5000);
        for (int i = 0; i < 100 && side.clientBox.text().isEmpty(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        const int sizes[3] = {0, 700, 3500};
        for (int i = 0; i < 3; ++i) {
            files[i] =
                QDir::temp().filePath(QStringLiteral("sender-fuzz-%1-%2").arg(getpid()).arg(i));
            QFile f(files[i]);
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(sizes[i], 'x'));
        }
    }
};

EventInput input;

// Runs the input's next event. While a prompt is open, Send cannot be pressed, so that event is
// read and dropped.
void runNextEvent(Harness& h) {
    const std::uint8_t control = input.takeByte();
    if ((control & 0xC0) == 0xC0) {
        if (!input.promptOpen()) {
            h.side.pathBox.setText(h.files[control % 3]);
            h.side.sendButton.click();
        }
        return;
    }
    h.side.engine.onDataArrived(input.takeBytes(control % 12), h.side.clientBox.text());
    for (const auto& [address, conversation] : h.side.engine.state().conversations) {
        if (conversation.bufferedSize() > 6) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    SenderSideWith<ScriptedPrompts>& side =
        EngineFuzz<Harness>::start(argc, argv, input, runNextEvent).side;
    // Paint every control once with every kind of text it can show, so that the toolkit's
    // lazily filled font caches are full before the first input is measured for leaks.
    for (QWidget* w :
         std::initializer_list<QWidget*>{&side.pathBox, &side.clientBox, &side.sizeBox, &side.bar,
                                         &side.browseButton, &side.sendButton}) {
        w->grab();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = EngineFuzz<Harness>::run(data, size);
    // What the engine sent goes nowhere; keep the loopback buffers from filling.
    QCoreApplication::processEvents();
    h.peer.readAll();
    return 0;
}
