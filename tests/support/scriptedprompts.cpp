/*
 * Each prompt first records what it was asked, then stays open through runWhileOpen, then takes
 * the next scripted answer. Because recording happens before the wait, a test sees the request
 * while the prompt is still open. A missing answer, or a nullopt one, reads as a cancel.
 */
#include "scriptedprompts.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>

// A nullopt entry is still consumed, so it cancels exactly one dialog; a QString entry confirms
// with that path.
std::optional<QString> ScriptedPrompts::takeAnswer(std::deque<std::optional<QString>>& answers) {
    if (answers.empty()) {
        return std::nullopt;
    }
    const bool confirmed = answers.front().has_value();
    const QString path = confirmed ? *answers.front() : QString();
    answers.pop_front();
    if (!confirmed) {
        return std::nullopt;
    }
    return path;
}

void ScriptedPrompts::runWhileOpen() {
    // whileOpen replaces the nested loop entirely, and openMs then has no effect.
    if (whileOpen) {
        whileOpen();
        return;
    }
    // As a modal dialog does: a loop of its own that runs every event until the answer.
    QEventLoop loop;
    // The timer belongs to the loop, so it quits that loop after openMs and dies with it.
    QTimer::singleShot(openMs, &loop, &QEventLoop::quit);
    loop.exec();
}

std::optional<QString> ScriptedPrompts::chooseFileToOpen(const QString& current) {
    openCurrents << current;
    runWhileOpen();
    return takeAnswer(openAnswers);
}

std::optional<QString> ScriptedPrompts::chooseFileToSave(const QString& suggestedName) {
    saveSuggestions << suggestedName;
    runWhileOpen();
    return takeAnswer(saveAnswers);
}

void ScriptedPrompts::showMessage(const QString& text, const QString& title) {
    messages.push_back({text, title});
    runWhileOpen();
}

bool ScriptedPrompts::showed(const QString& text) const {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const Message& m) { return m.text == text; });
}
