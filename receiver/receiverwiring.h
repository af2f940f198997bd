#pragma once

class ReceiverEngine;
class StreamClient;
struct ReceiverControls;

// Makes every connection between the receiver's engine, its client and the controls it serves:
// the client's data and lost connection, the watcher's tick of 时钟1, and the progress bar's
// tooltip, which a meter owned by the engine keeps. `controls` are the ones the engine was made
// with. The window, the tests and the fuzzer all wire an engine with this, so a connection added
// here reaches them all. Connect and Disconnect belong to the connection control, not the engine.
void wireReceiver(ReceiverEngine& engine, const ReceiverControls& controls, StreamClient& client);
