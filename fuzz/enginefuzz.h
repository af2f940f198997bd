#pragma once

#include <QApplication>
#include <cstdint>
#include <cstdlib>

#include "eventinput.h"
#include "scriptedprompts.h"

// The application an engine fuzzer's widgets live in, on the offscreen platform.
inline void startFuzzApplication(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(*argc, *argv);
}

// What both engine fuzzers share: the application, one harness (an engine with its controls and
// ScriptedPrompts `prompts`) for the whole run, prompts that run the input's next events while
// they are open (EventInput::whilePromptOpen, so a run stays the same for the same input), and
// the loop over an input's events. With no answers scripted, the open dialog is cancelled and
// every message box closed.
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
        // What the prompts were asked would pile up over the whole run; each input starts anew.
        harness_->prompts.openCurrents.clear();
        harness_->prompts.saveSuggestions.clear();
        harness_->prompts.messages.clear();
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
