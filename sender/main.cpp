/*
 * Starts the sender by giving the program runner a factory that sets the application icon and
 * builds MainWindow with the runner's prompts on the default port.
 */
#include "appicon.h"
#include "desktopprogram.h"
#include "mainwindow.h"

int main(int argc, char** argv) {
    return desktopprogram::run(argc, argv, [](Prompts& prompts) {
        appicon::apply(QStringLiteral("io.github.vesprad.Vesprad"));
        return std::make_unique<vesprad::MainWindow>(prompts);
    });
}
