#pragma once

#include <QString>

#include "filesystemkind.h"

class QDir;

// Where a received file may go, from the name its sender gave it. Each function follows the
// rules of a kind of file system, by default those of the system it runs on; the rules of either
// kind can be asked for on both.
namespace savename {

// The name a file may be saved under, made from the name a peer sent: the last piece after any
// "/" or "\", control characters turned into "_", and "未命名文件" for an empty name, "." or
// "..". The result never leaves the folder it is put in, and fits the file system's 255 bytes
// (Posix: UTF-8) or 255 UTF-16 units (Windows): a longer name is cut between characters before
// its extension. For Windows, also each of <>:"|?* becomes "_", dots and spaces at the end go
// (as Windows itself would drop them), and a device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM0-COM9, LPT0-LPT9, COM¹-COM³, LPT¹-LPT³; in any case, alone or before a dot or spaces)
// gets a "_" in front.
QString safeFileName(const QString& sentName, FileSystemKind kind = thisFileSystem());
// The path of `name` in `folder`, or of the first of "name (1).ext", "name (2).ext", ... that
// does not exist there yet; each shortened before its number as `name` is.
QString freePathIn(const QDir& folder, const QString& name, FileSystemKind kind = thisFileSystem());

}  // namespace savename
