#pragma once

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "receiver/receiverengine.h"
#include "scriptedprompts.h"
#include "sender/senderengine.h"
#include "streamclient.h"
#include "streamserver.h"

// The sender's engine with real controls, prompts that the test answers and a real server on a
// free port of 127.0.0.1, wired as its window wires it. It runs the engine's program exit when
// it goes, as the window does when it closes.
struct SenderSide {
    SenderSide();
    ~SenderSide();
    SenderSide(const SenderSide&) = delete;
    SenderSide& operator=(const SenderSide&) = delete;

    QLineEdit pathBox, clientBox, sizeBox;
    QProgressBar bar;
    QPushButton browseButton, sendButton;
    ScriptedPrompts prompts;
    StreamServer server{0};
    const SenderControls controls{&pathBox, &clientBox, &sizeBox, &bar, &sendButton};
    SenderEngine engine{controls, server, prompts};
};

// The receiver's engine with real controls, its watcher's timer, prompts that the test answers
// and a real client that is not connected yet, wired as its window wires it. It runs the engine's
// program exit when it goes, as the window does when it closes.
struct ReceiverSide {
    ReceiverSide();
    ~ReceiverSide();
    ReceiverSide(const ReceiverSide&) = delete;
    ReceiverSide& operator=(const ReceiverSide&) = delete;

    QLineEdit sizeBox, nameBox;
    QProgressBar bar;
    QPushButton connectButton;
    QTimer timer;
    ScriptedPrompts prompts;
    StreamClient client;
    const ReceiverControls controls{&sizeBox, &nameBox, &bar, &connectButton, &timer};
    ReceiverEngine engine{controls, client, prompts};
};
