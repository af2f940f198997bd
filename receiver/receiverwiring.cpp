#include "receiverwiring.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "controls.h"
#include "receiverengine.h"
#include "streamclient.h"
#include "transfermeter.h"

void wireReceiver(ReceiverEngine& engine, const ReceiverControls& controls, StreamClient& client) {
    QObject::connect(&client, &StreamClient::dataArrived, &engine, &ReceiverEngine::onDataArrived);
    // A sender that goes away in the middle of a transfer is reported rather than waited for.
    QObject::connect(&client, &StreamClient::connectionLost, &engine,
                     &ReceiverEngine::onConnectionLost);

    // The size box is the limit: what the engine writes there and what its user types.
    QLineEdit* sizeBox = controls.编辑框文件大小;
    engine.setSizeText(sizeBox->text());
    QObject::connect(sizeBox, &QLineEdit::textChanged, &engine, &ReceiverEngine::setSizeText);
    QObject::connect(&engine, &ReceiverEngine::sizeTextChanged, sizeBox, &QLineEdit::setText);
    QObject::connect(&engine, &ReceiverEngine::nameShown, controls.编辑框文件名,
                     &QLineEdit::setText);
    QObject::connect(&engine, &ReceiverEngine::savedPathChanged, controls.编辑框文件名,
                     &QWidget::setToolTip);
    QProgressBar* bar = controls.进度条1;
    QObject::connect(&engine, &ReceiverEngine::progressChanged, bar,
                     [bar](int percent) { controls::setBarPosition(bar, percent); });
    QObject::connect(&engine, &ReceiverEngine::connectAllowedChanged, controls.按钮连接,
                     &QWidget::setEnabled);

    // The bar's tooltip: amount received, rate and time left, and afterwards total and average.
    auto* meter = new TransferMeter(
        progresstext::Direction::Receiving, [&engine] { return engine.state().receivedCount; },
        TransferMeter::steadyClock(), &engine);
    QObject::connect(&engine, &ReceiverEngine::transferStarted, meter,
                     &TransferMeter::onTransferStarted);
    QObject::connect(&engine, &ReceiverEngine::transferEnded, meter,
                     [meter](ReceiverEngine::Outcome outcome) {
                         meter->onTransferEnded(outcome == ReceiverEngine::Outcome::Complete);
                     });
    QObject::connect(meter, &TransferMeter::textChanged, bar, &QWidget::setToolTip);
}
