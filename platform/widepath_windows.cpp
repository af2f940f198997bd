#include <windows.h>

#include <QDir>
#include <QFileInfo>

#include "widepath.h"

std::wstring widePath(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    if (native.size() < MAX_PATH - 12 || native.startsWith(QLatin1String("\\\\?\\"))) {
        return native.toStdWString();
    }
    const QString full =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (full.startsWith(QLatin1String("\\\\"))) {  // \\server\share\...
        // A share path keeps its \\server\share part after the prefix: \\srv\sh\a becomes
        // \\?\UNC\srv\sh\a.
        return (QLatin1String("\\\\?\\UNC\\") + full.mid(2)).toStdWString();
    }
    return (QLatin1String("\\\\?\\") + full).toStdWString();
}
