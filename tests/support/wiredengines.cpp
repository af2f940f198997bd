/*
 * Builds each side by wiring its engine to its controls and endpoint, then calling
 * onWindowCreated; each destructor calls onProgramExit.
 */
#include "wiredengines.h"

#include "receiver/receiverwiring.h"
#include "sender/senderwiring.h"

SenderSide::SenderSide() {
    wireSender(engine, controls, &browseButton, server);
    engine.onWindowCreated();
}

SenderSide::~SenderSide() {
    engine.onProgramExit();
}

ReceiverSide::ReceiverSide() {
    wireReceiver(engine, controls, client);
    engine.onWindowCreated();
}

ReceiverSide::~ReceiverSide() {
    engine.onProgramExit();
}
