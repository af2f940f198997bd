#include "desktopprogram.h"
#include "mainwindow.h"

int main(int argc, char** argv) {
    return desktopprogram::run(argc, argv, [](Prompts& prompts) {
        return std::make_unique<vesprad::MainWindow>(prompts);
    });
}
