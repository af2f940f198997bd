#include "appicon.h"

#include <QApplication>
#include <QIcon>
#include <QSize>
#include <QString>

namespace appicon {

void apply(const QString& appId) {
    QGuiApplication::setDesktopFileName(appId);
    // The built-in copy: the renderings of the program's SVG, as the build made them.
    QIcon builtIn;
    for (const int size : {48, 128, 256}) {
        builtIn.addFile(QStringLiteral(":/icons/%1/%2.png").arg(size).arg(appId),
                        QSize(size, size));
    }
    QApplication::setWindowIcon(QIcon::fromTheme(appId, builtIn));
}

}  // namespace appicon
