#pragma once

#include <QApplication>
#include <QString>
#include <cstdlib>
#include <functional>
#include <optional>

#include "prompts.h"

// Prompts for an engine fuzzer: the open dialog is cancelled, the save dialog gives what
// `saveAnswer` says (cancelled without one), and every message box is closed. Like the real
// dialogs, each prompt lets events go on while it is open: `whileOpen` runs the input's next
// events (EventInput::whilePromptOpen), so a run stays the same for the same input.
class FuzzPrompts final : public Prompts {
public:
    std::function<void()> whileOpen;
    std::function<std::optional<QString>()> saveAnswer;

    std::optional<QString> chooseFileToOpen(const QString&) override {
        whileOpen();
        return std::nullopt;
    }
    std::optional<QString> chooseFileToSave(const QString&) override {
        whileOpen();
        return saveAnswer ? saveAnswer() : std::nullopt;
    }
    void showMessage(const QString&, const QString&) override { whileOpen(); }
};

// The application an engine fuzzer's widgets live in, on the offscreen platform.
inline void startFuzzApplication(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(*argc, *argv);
}
