#pragma once

class QPushButton;
class SenderEngine;
class StreamServer;
struct SenderControls;

// Makes every connection between the sender's engine, its server and the controls it serves: the
// server's arrivals, data and departures, Browse and Send, and the progress bar's tooltip, which
// a meter owned by the engine keeps. `controls` are the ones the engine was made with. The window,
// the tests and the fuzzer all wire an engine with this, so a connection added here reaches them
// all.
void wireSender(SenderEngine& engine, const SenderControls& controls, QPushButton* browseButton,
                StreamServer& server);
