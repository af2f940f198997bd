#pragma once

class QLineEdit;
class QProgressBar;
class QPushButton;
class ReceiverEngine;
class StreamClient;

// The controls of the receiver's window that show the engine, and the one that feeds it.
struct ReceiverControls {
    QLineEdit*
        编辑框文件大小;       // the announced length; its text, as its user edits it, is the limit
    QLineEdit* 编辑框文件名;  // the name as the sender sent it; its tooltip, where it went
    QProgressBar* 进度条1;    // percentage received; its tooltip, the amount and the rate
    QPushButton* 按钮连接;    // Connect: disabled at each completion
};

// Makes every connection between the receiver's engine, its client and the controls: the
// client's data and lost connection, the size box's text into the engine, the engine's news into
// the boxes, the bar and Connect, and the progress bar's tooltip, which a meter owned by the
// engine keeps. The window, the tests and the fuzzer all wire an engine with this, so a
// connection added here reaches them all. Connect and Disconnect belong to the connection
// control, not the engine.
void wireReceiver(ReceiverEngine& engine, const ReceiverControls& controls, StreamClient& client);
