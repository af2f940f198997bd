#pragma once

#include <QString>

class QDir;

// Where a received file may go, from the name its sender gave it.
namespace savename {

// The name a file may be saved under, made from the name a peer sent: the last piece after any
// "/" or "\", control characters turned into "_", and "未命名文件" for an empty name, "." or
// "..". The result never leaves the folder it is put in, and fits the file system's 255 bytes: a
// longer name is cut between characters before its extension.
QString safeFileName(const QString& sentName);
// The path of `name` in `folder`, or of the first of "name (1).ext", "name (2).ext", ... that
// does not exist there yet; each shortened before its number as `name` is.
QString freePathIn(const QDir& folder, const QString& name);

}  // namespace savename
