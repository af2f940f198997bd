#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "wiredengines.h"

// A real sender and a real receiver, each with its own controls and prompts, that talk over
// 127.0.0.1: directly, or through a port in between such as a Relay's. The test answers the
// receiver's save dialogs (receiver.prompts.saveAnswers) before each transfer.
class TransferPair {
public:
    // Connects the receiver to the sender, or to 127.0.0.1:`port`, and waits until the sender
    // has seen a receiver enter.
    ::testing::AssertionResult connectDirectly();
    ::testing::AssertionResult connectThrough(quint16 port);

    // Writes `data` to the file at `path`, which the sender's user then picks and sends, and lets
    // events run until both sides have shown a message, or for `ms` at most. Succeeds when the
    // receiver reported the file received and the sender reported it sent.
    ::testing::AssertionResult transfer(const QString& path, const QByteArray& data,
                                        int ms = 10000);

    SenderSide sender;
    ReceiverSide receiver;
};
