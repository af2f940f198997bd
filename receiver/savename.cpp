#include "savename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <utility>

namespace savename {
namespace {

// The longest file name the file system keeps, in bytes of its own encoding.
constexpr qsizetype kMaxFileNameBytes = 255;

qsizetype encodedSize(const QString& name) {
    return QFile::encodeName(name).size();
}

// The longest start of `text` that takes at most `bytes` in the file-name encoding, cut between
// characters (a surrogate pair stays whole).
QString leadingFit(const QString& text, qsizetype bytes) {
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const qsizetype length =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()
                ? 2
                : 1;
        used += encodedSize(text.mid(end, length));
        if (used > bytes) {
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
QString fitName(const QString& base, const QString& tail) {
    const QString whole = base + tail;
    if (encodedSize(whole) <= kMaxFileNameBytes) {
        return whole;
    }
    const qsizetype room = kMaxFileNameBytes - encodedSize(tail);
    if (room < 4) {  // four bytes hold any one character
        return leadingFit(whole, kMaxFileNameBytes);
    }
    return leadingFit(base, room) + tail;
}

bool pathTaken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();  // a dangling link is still someone's file
}

}  // namespace

QString safeFileName(const QString& sentName) {
    const qsizetype cut = std::max(sentName.lastIndexOf(u'/'), sentName.lastIndexOf(u'\\'));
    QString name = sentName.mid(cut + 1);
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = u'_';
        }
    }
    if (name.isEmpty() || name == u"." || name == u"..") {
        return QStringLiteral("未命名文件");
    }
    const auto [base, extension] = splitExtension(name);
    return fitName(base, extension);
}

QString freePathIn(const QDir& folder, const QString& name) {
    // "report.txt" becomes "report (1).txt"; a name that only begins with a dot keeps it whole.
    // Each of them is shortened to fit, keeping the number and the extension.
    const auto [base, extension] = splitExtension(name);
    const QString plain = folder.absoluteFilePath(fitName(base, extension));
    if (!pathTaken(plain)) {
        return plain;
    }
    for (int i = 1;; ++i) {
        const QString candidate = folder.absoluteFilePath(fitName(
            base, QStringLiteral(" (") + QString::number(i) + QLatin1Char(')') + extension));
        if (!pathTaken(candidate)) {
            return candidate;
        }
    }
}

}  // namespace savename
