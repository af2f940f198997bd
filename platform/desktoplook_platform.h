#pragma once

#include <QString>
#include <QStringList>

// What the shared look takes from the platform it runs on (desktoplook_posix.cpp,
// desktoplook_windows.cpp).
namespace desktoplook::platform {

// Families with the CJK glyphs of the captions, in order of preference.
QStringList captionFamilies();

// The folder that holds the toolkit's own translations (qtbase_zh_CN.qm).
QString toolkitTranslationsFolder();

}  // namespace desktoplook::platform
