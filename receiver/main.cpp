#include <QApplication>
#include <csignal>

#include "appicon.h"
#include "desktoplook.h"
#include "eventloop.h"
#include "mainwindow.h"
#include "prompts.h"
#include "startcheck.h"

int main(int argc, char** argv) {
    // A sender that goes away while an acknowledgement is on its way must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    eventloop::preferQtDispatcher();
    QApplication app(argc, argv);
    desktoplook::apply(app);
    if (const QString problem = startcheck::problem(); !problem.isEmpty()) {
        WidgetPrompts().showMessage(problem, QStringLiteral("提示"));
        return 1;
    }
    appicon::apply(QStringLiteral("io.github.vesprad.Corvane"));
    WidgetPrompts prompts;
    corvane::MainWindow window(prompts);
    window.show();
    // Closing the window, the last one, ends the loop.
    return app.exec();
}
