#pragma once

#include <QApplication>
#include <memory>

// What the programs' start asks of the system, one variant per platform
// (desktopprogram_posix.cpp, desktopprogram_windows.cpp).
namespace desktopprogram::systemstart {

// Before the application exists: what the process needs of the system to run as the programs do.
void prepareProcess();
// The application, made where a display can be opened; where none can, says so in one line on
// stderr and exits with status 1.
std::unique_ptr<QApplication> makeApplication(int& argc, char** argv);

}  // namespace desktopprogram::systemstart
