#include "receiverwiring.h"

#include <QProgressBar>
#include <QTimer>

#include "receiverengine.h"
#include "streamclient.h"
#include "transfermeter.h"

void wireReceiver(ReceiverEngine& engine, const ReceiverControls& controls, StreamClient& client) {
    QObject::connect(&client, &StreamClient::dataArrived, &engine, &ReceiverEngine::onDataArrived);
    // A sender that goes away in the middle of a transfer is reported rather than waited for.
    QObject::connect(&client, &StreamClient::connectionLost, &engine,
                     &ReceiverEngine::onConnectionLost);
    QObject::connect(controls.时钟1, &QTimer::timeout, &engine, &ReceiverEngine::onWatchTick);

    // The bar's tooltip: amount received, rate and time left, and afterwards total and average.
    auto* meter = new TransferMeter(
        progresstext::Direction::Receiving, [&engine] { return engine.state().receivedCount; },
        TransferMeter::steadyClock(), &engine);
    QObject::connect(&engine, &ReceiverEngine::transferStarted, meter,
                     &TransferMeter::onTransferStarted);
    QObject::connect(&engine, &ReceiverEngine::transferEnded, meter,
                     &TransferMeter::onTransferEnded);
    QObject::connect(meter, &TransferMeter::textChanged, controls.进度条1, &QWidget::setToolTip);
}
