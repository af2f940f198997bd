#include "desktoplook.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QStyleFactory>
#include <QTranslator>

#include "desktoplook_platform.h"

namespace desktoplook {
namespace {

// The first of the caption families that the system has, else the application's default.
QString captionFamily() {
    const QStringList families = QFontDatabase::families();
    for (const QString& f : platform::captionFamilies()) {
        if (families.contains(f)) {
            return f;
        }
    }
    return QApplication::font().family();
}

}  // namespace

void apply(QApplication& app) {
    // The toolkit's own texts (the file dialog's buttons and labels) in the programs' language,
    // whatever the system's; without the translation installed they stay in English.
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), platform::toolkitTranslationsFolder())) {
        QApplication::installTranslator(translator);
    } else {
        delete translator;
    }
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QFont font(captionFamily());
    font.setPixelSize(12);
    app.setFont(font);
}

}  // namespace desktoplook
