#pragma once

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <optional>

#include "prompts.h"

// Prompts that a script answers: the save dialog confirms a fixed path, and each message box
// is handed to the role, which decides whether the run is over. Like the real dialogs, each
// lets pending events run while it is open, so the programs pay for that as they would for a
// person; a message box is handed to the role as it opens, which is when its time is taken.
class BenchPrompts final : public Prompts {
public:
    QString savePath;
    std::function<void(const QString&)> onMessage;

    std::optional<QString> chooseFileToOpen(const QString&) override {
        QCoreApplication::processEvents();
        return std::nullopt;
    }
    std::optional<QString> chooseFileToSave(const QString&) override {
        QCoreApplication::processEvents();
        return savePath;
    }
    void showMessage(const QString& text, const QString&) override {
        onMessage(text);
        QCoreApplication::processEvents();
    }
};
