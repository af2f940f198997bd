#include <QLibraryInfo>

#include "desktoplook_platform.h"

namespace desktoplook::platform {

QStringList captionFamilies() {
    // The set-up installs the first.
    return {
        QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Noto Sans SC"),
        QStringLiteral("Droid Sans Fallback"),
    };
}

QString toolkitTranslationsFolder() {
    // The system's Qt translations (Debian's qt6-translations-l10n).
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

}  // namespace desktoplook::platform
