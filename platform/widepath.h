#pragma once

#include <QString>
#include <string>

// Windows only (widepath_windows.cpp): a path in the system's UTF-16 form, with backslashes. A
// path too long for the plain form (MAX_PATH, 260 characters) goes in the \\?\ form, which the
// system takes only as a full path without "." or ".." pieces.
std::wstring widePath(const QString& path);
