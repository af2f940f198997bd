#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class Prompts;
namespace startcheck {
struct Probes;
}

// How both programs start and run.
namespace desktopprogram {

using MakeWindow = std::function<std::unique_ptr<QWidget>(Prompts& prompts)>;

// Prepares the process for the system (on POSIX systems: ignores SIGPIPE, keeps the toolkit
// from starting a session bus where none runs), chooses the event loop, makes the application (or,
// when no display can be opened, says so in one line on stderr and exits with status 1) with the
// shared look, and goes on as start() with the system's probes and the real prompts.
int run(int argc, char** argv, const MakeWindow& makeWindow);

// The start once the application exists: refuses to go on when `probes` find a system service
// missing that the programs need (the message on `prompts`, then status 1); otherwise has
// `makeWindow` build the main window on `prompts`, shows it and runs until it closes. `makeWindow`
// runs once the application exists, so it may also set what belongs to the whole application.
int start(const MakeWindow& makeWindow, const startcheck::Probes& probes, Prompts& prompts);

}  // namespace desktopprogram
