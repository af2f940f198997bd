#pragma once

class QString;

// How the desktop knows a program: the ID of its desktop entry and its icon.
namespace appicon {

// Names the program's desktop entry (appId.desktop), which is also its Wayland app ID, and gives
// every window the program's icon: the installed theme icon named appId when there is one, else
// the copy built into the program.
void apply(const QString& appId);

}  // namespace appicon
