#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class Prompts;

// How both programs start and run.
namespace desktopprogram {

// Ignores SIGPIPE, chooses the event loop, makes the application (or, when no display can be
// opened, says so in one line on stderr and exits with status 1) with the shared look, refuses
// to go on (with a message) when a system service the programs need is missing, has
// `makeWindow` build the main window on the real prompts, shows it and runs until it closes.
// `makeWindow` runs once the application exists, so it may also set what belongs to the whole
// application.
int run(int argc, char** argv,
        const std::function<std::unique_ptr<QWidget>(Prompts& prompts)>& makeWindow);

}  // namespace desktopprogram
