// The programs' start on Windows. Windows has no SIGPIPE (a send to a peer that left fails with
// an error), no session bus for the toolkit to start, and a desktop always there to show the
// windows on, so the application is simply made.
#include "desktopprogram_system.h"

namespace desktopprogram::systemstart {

void prepareProcess() {}

std::unique_ptr<QApplication> makeApplication(int& argc, char** argv) {
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace desktopprogram::systemstart
