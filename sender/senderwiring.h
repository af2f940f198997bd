#pragma once

class QLineEdit;
class QProgressBar;
class QPushButton;
class SenderEngine;
class StreamServer;

// The controls of the sender's main window that show the engine and take the user's commands.
struct SenderControls {
    QLineEdit* 编辑框路径;  // path of the file to send
    QLineEdit* 编辑框客户;  // ClientAddress of the receiver that entered last
    QLineEdit* 编辑框大小;  // the file's length in bytes
    QProgressBar* 进度条1;  // percentage sent
    QPushButton* 按钮发送;  // Send
};

// Hands the server's arrivals, data and departures to the engine.
void connectServer(SenderEngine& engine, StreamServer& server);

// Makes every connection between the sender's engine, its server and the controls: the server's
// arrivals, data and departures; Browse and Send, with the path box's text; what the engine shows
// (the client, the chosen path, the size, the progress, whether Send may be pressed); and the
// progress bar's tooltip, which a meter owned by the engine keeps. The window, the tests and the
// fuzzer all wire an engine with this, so a connection added here reaches them all.
void wireSender(SenderEngine& engine, const SenderControls& controls, QPushButton* browseButton,
                StreamServer& server);
