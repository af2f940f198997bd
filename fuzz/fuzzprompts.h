#pragma once

#include <QApplication>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>

#include "eventinput.h"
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

// What both engine fuzzers share: the application, one harness (an engine with its controls and
// FuzzPrompts `prompts`) for the whole run, prompts that run the input's next events while they
// are open, and the loop over an input's events.
template <typename Harness>
class EngineFuzz {
public:
    using RunNextEvent = void (*)(Harness&);

    // Starts the application and makes the harness. Registered after the application, the
    // harness goes before it when the program ends, so the controls die first.
    static Harness& start(int* argc, char*** argv, EventInput& input, RunNextEvent runNextEvent) {
        startFuzzApplication(argc, argv);
        input_ = &input;
        run_ = runNextEvent;
        harness_ = new Harness;
        harness_->prompts.whileOpen = [] { input_->whilePromptOpen([] { run_(*harness_); }); };
        std::atexit([] { delete harness_; });
        return *harness_;
    }

    // Runs every event of one input.
    static Harness& run(const std::uint8_t* data, std::size_t size) {
        input_->start(data, size);
        while (!input_->atEnd()) {
            run_(*harness_);
        }
        return *harness_;
    }

private:
    static inline Harness* harness_ = nullptr;
    static inline EventInput* input_ = nullptr;
    static inline RunNextEvent run_ = nullptr;
};
