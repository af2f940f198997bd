#include "savename.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <utility>

namespace savename {
namespace {

// The longest file name the file system keeps, in its own units: bytes of UTF-8 on POSIX
// systems, UTF-16 units on Windows.
constexpr qsizetype kMaxFileNameUnits = 255;

qsizetype encodedSize(QStringView name, FileSystemKind kind) {
    return kind == FileSystemKind::Windows ? name.size() : name.toUtf8().size();
}

// The most units that one character takes: four bytes of UTF-8, or a surrogate pair.
qsizetype largestCharacter(FileSystemKind kind) {
    return kind == FileSystemKind::Windows ? 2 : 4;
}

// The longest start of `text` that takes at most `units` in the file system's encoding, cut
// between characters (a surrogate pair stays whole).
QString leadingFit(const QString& text, qsizetype units, FileSystemKind kind) {
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const qsizetype length =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()
                ? 2
                : 1;
        used += encodedSize(QStringView(text).mid(end, length), kind);
        if (used > units) {
            break;
        }
        end += length;
    }
    return text.left(end);
}

// "report.txt" is "report" and ".txt"; a name that only begins with a dot has no extension.
std::pair<QString, QString> splitExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) {
        return {name, QString()};
    }
    return {name.left(dot), name.mid(dot)};
}

// `base` + `tail` made to fit the file system: `base` is shortened as far as needed and `tail`
// (a suffix and the extension) kept, unless it leaves no room for a character of `base`; then
// the whole name is cut at its end.
QString fitName(const QString& base, const QString& tail, FileSystemKind kind) {
    const QString whole = base + tail;
    if (encodedSize(whole, kind) <= kMaxFileNameUnits) {
        return whole;
    }
    const qsizetype room = kMaxFileNameUnits - encodedSize(tail, kind);
    if (room < largestCharacter(kind)) {
        return leadingFit(whole, kMaxFileNameUnits, kind);
    }
    return leadingFit(base, room, kind) + tail;
}

// Windows takes a name that ends in dots or spaces as the name without them.
QString withoutTrailingDotsAndSpaces(QString name) {
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' ')) {
        name.chop(1);
    }
    return name;
}

// Windows opens the device, not a file, for these names, whatever follows them after a dot or
// spaces ("nul.txt", "COM1 .log").
bool isWindowsDevice(const QString& name) {
    static const QString kDevices[] = {
        QStringLiteral("CON"),  QStringLiteral("PRN"),    QStringLiteral("AUX"),
        QStringLiteral("NUL"),  QStringLiteral("CONIN$"), QStringLiteral("CONOUT$"),
        QStringLiteral("COM¹"), QStringLiteral("COM²"),   QStringLiteral("COM³"),
        QStringLiteral("LPT¹"), QStringLiteral("LPT²"),   QStringLiteral("LPT³"),
    };
    QString stem = name.left(name.indexOf(u'.'));  // the whole name when it has no dot
    while (stem.endsWith(u' ')) {
        stem.chop(1);
    }
    if (stem.size() == 4 && stem[3] >= u'0' && stem[3] <= u'9' &&
        (stem.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) ||
         stem.startsWith(QLatin1String("LPT"), Qt::CaseInsensitive))) {
        return true;
    }
    return std::any_of(std::begin(kDevices), std::end(kDevices), [&stem](const QString& device) {
        return stem.compare(device, Qt::CaseInsensitive) == 0;
    });
}

bool pathTaken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();  // a dangling link is still someone's file
}

const QString kUnnamed = QStringLiteral("未命名文件");

}  // namespace

QString safeFileName(const QString& sentName, FileSystemKind kind) {
    const bool windows = kind == FileSystemKind::Windows;
    const qsizetype cut = std::max(sentName.lastIndexOf(u'/'), sentName.lastIndexOf(u'\\'));
    QString name = sentName.mid(cut + 1);
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F ||
            (windows && QStringView(u"<>:\"|?*").contains(c))) {
            c = u'_';
        }
    }
    if (windows) {
        name = withoutTrailingDotsAndSpaces(name);
    }
    if (name.isEmpty() || name == u"." || name == u"..") {
        return kUnnamed;
    }
    if (windows && isWindowsDevice(name)) {
        name.prepend(u'_');
    }
    const auto [base, extension] = splitExtension(name);
    const QString fitted = fitName(base, extension, kind);
    if (!windows) {
        return fitted;
    }
    // A name cut at its end may end in a dot or a space again.
    const QString kept = withoutTrailingDotsAndSpaces(fitted);
    return kept.isEmpty() ? kUnnamed : kept;
}

QString freePathIn(const QDir& folder, const QString& name, FileSystemKind kind) {
    // "report.txt" becomes "report (1).txt"; a name that only begins with a dot keeps it whole.
    // Each of them is shortened to fit, keeping the number and the extension.
    const auto [base, extension] = splitExtension(name);
    const QString plain = folder.absoluteFilePath(fitName(base, extension, kind));
    if (!pathTaken(plain)) {
        return plain;
    }
    for (int i = 1;; ++i) {
        const QString candidate = folder.absoluteFilePath(fitName(
            base, QStringLiteral(" (") + QString::number(i) + QLatin1Char(')') + extension, kind));
        if (!pathTaken(candidate)) {
            return candidate;
        }
    }
}

}  // namespace savename
