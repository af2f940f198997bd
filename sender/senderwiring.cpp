#include "senderwiring.h"

#include <QProgressBar>
#include <QPushButton>

#include "senderengine.h"
#include "streamserver.h"
#include "transfermeter.h"

void wireSender(SenderEngine& engine, const SenderControls& controls, QPushButton* browseButton,
                StreamServer& server) {
    QObject::connect(browseButton, &QPushButton::clicked, &engine, &SenderEngine::onBrowseClicked);
    QObject::connect(controls.按钮发送, &QPushButton::clicked, &engine,
                     &SenderEngine::onSendClicked);
    QObject::connect(&server, &StreamServer::clientEntered, &engine,
                     &SenderEngine::onClientEntered);
    QObject::connect(&server, &StreamServer::dataArrived, &engine, &SenderEngine::onDataArrived);
    // A receiver that leaves in the middle of a transfer is reported rather than waited for.
    QObject::connect(&server, &StreamServer::clientLeft, &engine, &SenderEngine::onClientLeft);

    // The bar's tooltip: amount sent, rate and time left, and afterwards total and average rate.
    auto* meter = new TransferMeter(
        progresstext::Direction::Sending,
        [&engine] { return engine.state().sourceFile.position(); }, TransferMeter::steadyClock(),
        &engine);
    QObject::connect(&engine, &SenderEngine::transferStarted, meter,
                     &TransferMeter::onTransferStarted);
    QObject::connect(&engine, &SenderEngine::transferEnded, meter, &TransferMeter::onTransferEnded);
    QObject::connect(meter, &TransferMeter::textChanged, controls.进度条1, &QWidget::setToolTip);
}
