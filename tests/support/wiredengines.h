#pragma once

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "receiver/receiverengine.h"
#include "receiver/receiverwiring.h"
#include "scriptedprompts.h"
#include "sender/senderengine.h"
#include "sender/senderwiring.h"
#include "streamclient.h"
#include "streamserver.h"

// Each engine with real controls, a real endpoint and the prompts `P`, wired as its window wires
// it, and each runs its program exit when it goes, as the window does. The tests use them with
// prompts that the test answers
// (SenderSide, ReceiverSide), the engine fuzzers with prompts that the input drives. Header-only,
// so that the fuzzers, which are built without the tests, share them too.

// The sender, with its server on a free port of 127.0.0.1.
template <typename P>
struct SenderSideWith {
    SenderSideWith() { wireSender(engine, controls, &browseButton, server); }
    ~SenderSideWith() { engine.onProgramExit(); }
    SenderSideWith(const SenderSideWith&) = delete;
    SenderSideWith& operator=(const SenderSideWith&) = delete;

    QLineEdit pathBox, clientBox, sizeBox;
    QProgressBar bar;
    QPushButton browseButton, sendButton;
    P prompts;
    StreamServer server{0};
    const SenderControls controls{&pathBox, &clientBox, &sizeBox, &bar, &sendButton};
    SenderEngine engine{server, prompts};
};

// The receiver, with a client that is not connected yet; `timer` is its engine's watcher.
template <typename P>
struct ReceiverSideWith {
    ReceiverSideWith() { wireReceiver(engine, controls, client); }
    ~ReceiverSideWith() { engine.onProgramExit(); }
    ReceiverSideWith(const ReceiverSideWith&) = delete;
    ReceiverSideWith& operator=(const ReceiverSideWith&) = delete;

    QLineEdit sizeBox, nameBox;
    QProgressBar bar;
    QPushButton connectButton;
    P prompts;
    StreamClient client;
    const ReceiverControls controls{&sizeBox, &nameBox, &bar, &connectButton};
    ReceiverEngine engine{client, prompts};
    const QTimer& timer = *engine.watcher();
};

using SenderSide = SenderSideWith<ScriptedPrompts>;
using ReceiverSide = ReceiverSideWith<ScriptedPrompts>;
