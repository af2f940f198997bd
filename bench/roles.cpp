/*
 * Four benchmark roles, each running its own event loop and reporting through "port" and "result"
 * lines on standard output. The sender role drives the real sending window: it types the path and
 * clicks send as soon as a receiver connects. It times both the acknowledgement that arrives after
 * the source file has closed and the final message box. The receiver role drives the real
 * receiving window, which it connects by typing an address and port. The two loop roles exchange
 * 1003-byte messages and 3-byte replies with no window, which times the event loop and sockets
 * alone.
 */
#include "roles.h"

#include <sys/resource.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "benchprompts.h"
#include "desktoplook.h"
#include "eventloop.h"
#include "receiver/mainwindow.h"
#include "receiver/receiverengine.h"
#include "sender/mainwindow.h"
#include "sender/senderengine.h"
#include "streamclient.h"
#include "streamserver.h"

namespace {

// On Linux, ru_maxrss is the peak resident size of the whole process in kilobytes.
long peakRssKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int runSenderRole(int argc, char** argv, const QString& file) {
    eventloop::preferQtDispatcher();
    QApplication app(argc, argv);
    desktoplook::apply(app);
    BenchPrompts prompts;
    // The real window, shown on the offscreen platform, so that it paints as it does for a user.
    vesprad::MainWindow window(prompts, 0);
    window.show();
    StreamServer& server = *window.服务器1;
    const SenderEngine& engine = window.engine();

    QElapsedTimer clock;
    qint64 finishedNs = -1;
    qint64 doneNs = -1;
    int status = 0;
    QObject::connect(&server, &StreamServer::clientEntered, [&] {
        // Deferred to the event loop, so the click happens only after every handler of
        // clientEntered has returned.
        QTimer::singleShot(0, [&] {
            window.编辑框路径->setText(file);
            clock.start();
            window.按钮发送->click();
        });
    });
    // Connected after the window's own: it sees each acknowledgement once the engine has acted.
    QObject::connect(&server, &StreamServer::dataArrived, [&] {
        // Recorded only once, and only after the clock started: it is the first acknowledgement
        // seen after the engine has closed the source file.
        if (finishedNs < 0 && clock.isValid() && !engine.state().sourceFile.isOpen()) {
            finishedNs = clock.nsecsElapsed();
        }
    });
    // Any message box ends the run. Only 文件发送完成! counts as success; any other text is printed and
    // sets status 1.
    prompts.onMessage = [&](const QString& text) {
        doneNs = clock.nsecsElapsed();
        if (text != QStringLiteral("文件发送完成!")) {
            std::fprintf(stderr, "sender: %s\n", qPrintable(text));
            status = 1;
        }
        app.quit();
    };
    std::printf("port %u\n", server.listeningPort());
    std::fflush(stdout);
    app.exec();
    // With no such acknowledgement, the finish falls back to the box time, giving wait_ms 0. For
    // example, finished at 1.2 s and box at 1.25 s prints seconds=1.200000 wait_ms=50.000.
    if (finishedNs < 0) {
        finishedNs = doneNs;
    }
    std::printf("result seconds=%.6f wait_ms=%.3f rss_kb=%ld\n", finishedNs / 1e9,
                (doneNs - finishedNs) / 1e6, peakRssKb());
    return status;
}

int runReceiverRole(int argc, char** argv, int port, const QString& savePath) {
    eventloop::preferQtDispatcher();
    QApplication app(argc, argv);
    desktoplook::apply(app);
    BenchPrompts prompts;
    prompts.savePath = savePath;
    corvane::MainWindow window(prompts);
    window.show();

    int status = 0;
    bool connected = false;
    prompts.onMessage = [&](const QString& text) {
        // connected is read right after click() below, so this box has to open before click()
        // returns.
        if (text == QStringLiteral("连接发送服务端成功!")) {
            connected = true;
            return;
        }
        if (text != QStringLiteral("文件接收完成!")) {
            std::fprintf(stderr, "receiver: %s\n", qPrintable(text));
            status = 1;
        }
        app.quit();
    };
    // Connected as its user connects it: address and port typed, then 连接.
    window.编辑框IP->setText(QStringLiteral("127.0.0.1"));
    window.编辑框端口->setText(QString::number(port));
    window.按钮连接->click();
    if (!connected) {
        std::fprintf(stderr, "receiver: cannot connect to port %d\n", port);
        return 1;
    }
    app.exec();
    window.close();
    std::printf("result rss_kb=%ld\n", peakRssKb());
    return status;
}

int runLoopSenderRole(int argc, char** argv, qint64 rounds) {
    eventloop::preferQtDispatcher();
    QCoreApplication app(argc, argv);
    StreamServer server(0);
    const ByteBuffer message(1003, 'x');
    qint64 sent = 0;
    QString peer;
    QElapsedTimer clock;
    QObject::connect(&server, &StreamServer::clientEntered, [&](const QString& address) {
        peer = address;
        clock.start();
        // The first message counts as round 1. With rounds=3, the entry sends 1, the next two
        // arrivals send 2 and 3, and the third arrival quits.
        server.send(peer, message);
        sent = 1;
    });
    QObject::connect(&server, &StreamServer::dataArrived, [&] {
        if (sent >= rounds) {
            app.quit();
            return;
        }
        server.send(peer, message);
        ++sent;
    });
    std::printf("port %u\n", server.listeningPort());
    std::fflush(stdout);
    app.exec();
    // Read after exec returns, so the time runs from the peer's entry up to the quit.
    std::printf("result seconds=%.6f\n", clock.nsecsElapsed() / 1e9);
    return 0;
}

int runLoopReceiverRole(int argc, char** argv, int port) {
    eventloop::preferQtDispatcher();
    QCoreApplication app(argc, argv);
    StreamClient client;
    qsizetype waiting = 0;
    const ByteBuffer reply("^&*");
    // TCP can split or join messages, so waiting counts bytes not yet answered, and one reply goes
    // out per whole 1003 bytes. For example, 1500 bytes give one reply and leave 497; then 506
    // more give another reply and leave 0.
    QObject::connect(&client, &StreamClient::dataArrived, [&](const ByteBuffer& bytes) {
        waiting += bytes.size();
        for (; waiting >= 1003; waiting -= 1003) {
            client.send(reply);
        }
    });
    // The role ends when the sender closes the connection.
    QObject::connect(&client, &StreamClient::connectionLost, &app, &QCoreApplication::quit);
    if (!client.connectTo(QStringLiteral("127.0.0.1"), port)) {
        return 1;
    }
    app.exec();
    return 0;
}
