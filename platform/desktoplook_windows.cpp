#include <QCoreApplication>

#include "desktoplook_platform.h"

namespace desktoplook::platform {

QStringList captionFamilies() {
    // Every Chinese Windows has the first two; the others serve where a font folder is given
    // instead (the offscreen platform, as the tests use it).
    return {
        QStringLiteral("Microsoft YaHei"),     QStringLiteral("SimSun"),
        QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Noto Sans SC"),
    };
}

QString toolkitTranslationsFolder() {
    // The installer puts them in "translations" beside the programs, which Qt's own idea of its
    // translations folder (relative to the folder above its libraries) does not reach.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
}

}  // namespace desktoplook::platform
