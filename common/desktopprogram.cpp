/*
 * Runs a program in a fixed order: the process is prepared and the event loop chosen before the
 * application is made, and the look is applied after it. The start check comes before any window
 * is built, so a failed check shows its message and returns 1 with no main window.
 */
#include "desktopprogram.h"

#include <QApplication>

#include "desktoplook.h"
#include "desktopprogram_system.h"
#include "eventloop.h"
#include "prompts.h"
#include "startcheck.h"

namespace desktopprogram {

int run(int argc, char** argv, const MakeWindow& makeWindow) {
    systemstart::prepareProcess();
    eventloop::preferQtDispatcher();
    const std::unique_ptr<QApplication> app = systemstart::makeApplication(argc, argv);
    desktoplook::apply(*app);
    WidgetPrompts prompts;
    return start(makeWindow, startcheck::systemProbes(), prompts);
}

int start(const MakeWindow& makeWindow, const startcheck::Probes& probes, Prompts& prompts) {
    if (const QString problem = startcheck::problem(probes); !problem.isEmpty()) {
        prompts.showMessage(problem, prompttitles::kNotice);
        return 1;
    }
    // The window is owned here until exec returns, so it is destroyed after the loop ends while
    // the application made in run still exists.
    const std::unique_ptr<QWidget> window = makeWindow(prompts);
    window->show();
    // Closing the main window, the last one, ends the loop.
    return QApplication::exec();
}

}  // namespace desktopprogram
