#include "desktopprogram.h"

#include <QApplication>
#include <csignal>

#include "desktoplook.h"
#include "eventloop.h"
#include "prompts.h"
#include "startcheck.h"

namespace desktopprogram {

int run(int argc, char** argv,
        const std::function<std::unique_ptr<QWidget>(Prompts& prompts)>& makeWindow) {
    // A peer that goes away while bytes are on their way to it must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    eventloop::preferQtDispatcher();
    QApplication app(argc, argv);
    desktoplook::apply(app);
    if (const QString problem = startcheck::problem(); !problem.isEmpty()) {
        WidgetPrompts().showMessage(problem, QStringLiteral("提示"));
        return 1;
    }
    WidgetPrompts prompts;
    const std::unique_ptr<QWidget> window = makeWindow(prompts);
    window->show();
    // Closing the main window, the last one, ends the loop.
    return app.exec();
}

}  // namespace desktopprogram
