/*
 * Checks that appicon::apply sets the desktop file name to the id and gives the application a
 * window icon. When no theme holds the id, that icon is a built-in one with 48, 128 and 256 pixel
 * renderings; when an installed theme holds it, the theme's icon is used. Each test first points
 * the theme lookup at its own folder, so the themes of the machine running it play no part.
 */
#include "appicon.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Where the theme search starts; each test sets its own.
void useThemeFolder(const QString& folder) {
    // An empty folder gives an empty search list, so no theme on disk can answer. The fallback
    // paths are cleared too, so no loose icon file is found either.
    QIcon::setThemeSearchPaths(folder.isEmpty() ? QStringList() : QStringList{folder});
    QIcon::setFallbackSearchPaths({});
    // This name must match the theme's folder under the search path, which is why the installed
    // test builds its theme in a folder called hicolor.
    QIcon::setThemeName(QStringLiteral("hicolor"));
}

// Samples the pixel at half the width and seven eighths of the height: (24, 42) for a 48-pixel
// rendering.
QColor centre(const QIcon& icon, int size) {
    const QImage image = icon.pixmap(size, size).toImage();
    return image.pixelColor(image.width() / 2, image.height() * 7 / 8);
}

}  // namespace

class AppIconTest : public QObject {
    Q_OBJECT

private slots:
    void built_in_icon_when_no_theme_has_it_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("Vesprad") << QStringLiteral("io.github.vesprad.Vesprad");
        QTest::newRow("Corvane") << QStringLiteral("io.github.vesprad.Corvane");
    }

    void built_in_icon_when_no_theme_has_it() {
        QFETCH(QString, id);
        useThemeFolder({});
        appicon::apply(id);
        QCOMPARE(QGuiApplication::desktopFileName(), id);
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        for (const int size : {48, 128, 256}) {
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                     qPrintable(QStringLiteral("no %1-pixel rendering").arg(size)));
        }
        // The tray fills the bottom of the picture; a missing or blank rendering has no colour.
        QCOMPARE(centre(icon, 48).alpha(), 255);
    }

    void installed_theme_icon_comes_first() {
        const QString id = QStringLiteral("io.github.vesprad.Vesprad");
        QTemporaryDir themes;
        QVERIFY(themes.isValid());
        const QString theme = themes.filePath(QStringLiteral("hicolor"));
        QVERIFY(QDir().mkpath(theme + QStringLiteral("/48x48/apps")));
        QFile index(theme + QStringLiteral("/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write(
            "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
            "[48x48/apps]\nSize=48\nType=Fixed\n");
        index.close();
        QImage green(48, 48, QImage::Format_ARGB32);
        green.fill(Qt::green);
        QVERIFY(green.save(theme + QStringLiteral("/48x48/apps/") + id + QStringLiteral(".png")));

        useThemeFolder(themes.path());
        appicon::apply(id);
        // The PNG is solid green, so this sample is green only when the theme's file was chosen
        // over the built-in icon.
        QCOMPARE(centre(QApplication::windowIcon(), 48), QColor(Qt::green));
    }
};

QTEST_MAIN(AppIconTest)
#include "appicon_test.moc"
