/*
 * Connects a SenderEngine to its StreamServer and the sender window's controls. The user's clicks
 * become engine commands, the engine's signals fill the line edits, the progress bar and the Send
 * button's enabled state, and a TransferMeter owned by the engine reads the source file's position
 * to keep the bar's tooltip.
 */
#include "senderwiring.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "controls.h"
#include "senderengine.h"
#include "streamserver.h"
#include "transfermeter.h"

void connectServer(SenderEngine& engine, StreamServer& server) {
    QObject::connect(&server, &StreamServer::clientEntered, &engine,
                     &SenderEngine::onClientEntered);
    QObject::connect(&server, &StreamServer::dataArrived, &engine, &SenderEngine::onDataArrived);
    // A receiver that leaves in the middle of a transfer is reported rather than waited for.
    QObject::connect(&server, &StreamServer::clientLeft, &engine, &SenderEngine::onClientLeft);
}

void wireSender(SenderEngine& engine, const SenderControls& controls, QPushButton* browseButton,
                StreamServer& server) {
    connectServer(engine, server);
    QObject::connect(browseButton, &QPushButton::clicked, &engine, &SenderEngine::browse);
    QLineEdit* const pathBox = controls.编辑框路径;
    // The path box is read when Send is clicked, so a typed path and one set through pathChosen
    // are handled alike.
    QObject::connect(controls.按钮发送, &QPushButton::clicked, &engine,
                     [&engine, pathBox] { engine.send(pathBox->text()); });

    QObject::connect(&engine, &SenderEngine::clientShown, controls.编辑框客户, &QLineEdit::setText);
    QObject::connect(&engine, &SenderEngine::pathChosen, pathBox, &QLineEdit::setText);
    QObject::connect(&engine, &SenderEngine::sizeShown, controls.编辑框大小, &QLineEdit::setText);
    QProgressBar* const bar = controls.进度条1;
    QObject::connect(&engine, &SenderEngine::progressChanged, bar,
                     [bar](int percent) { controls::setBarPosition(bar, percent); });
    // Send stays enabled in Idle and HeaderSent, so a Send while a header awaits its
    // acknowledgement replaces that file.
    QObject::connect(&engine, &SenderEngine::sendAllowedChanged, controls.按钮发送,
                     &QPushButton::setEnabled);

    // The bar's tooltip: amount sent, rate and time left, and afterwards total and average rate.
    auto* meter = new TransferMeter(
        progresstext::Direction::Sending,
        [&engine] { return engine.state().sourceFile.position(); }, TransferMeter::steadyClock(),
        &engine);
    // The meter times from the header's acknowledgement. transferEnded(false) is raised before the
    // file is closed, so the position callback still reports how far a cut-short transfer got.
    QObject::connect(&engine, &SenderEngine::transferStarted, meter,
                     &TransferMeter::onTransferStarted);
    QObject::connect(&engine, &SenderEngine::transferEnded, meter, &TransferMeter::onTransferEnded);
    QObject::connect(meter, &TransferMeter::textChanged, bar, &QWidget::setToolTip);
}
