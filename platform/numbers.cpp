#include "numbers.h"

#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace numbers {
namespace {

// Each of these looks at a text after toAsciiForms from `at` on, and returns where what it
// looks for ends (`at` when it is not there).
qsizetype skipSpaces(const QString& s, qsizetype at) {
    auto isCSpace = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    };
    while (at < s.size() && isCSpace(s[at])) {
        ++at;
    }
    return at;
}
qsizetype skipSign(const QString& s, qsizetype at) {
    return at < s.size() && (s[at] == u'+' || s[at] == u'-') ? at + 1 : at;
}
qsizetype skipDigits(const QString& s, qsizetype at) {
    while (at < s.size() && s[at] >= u'0' && s[at] <= u'9') {
        ++at;
    }
    return at;
}

// strtod follows the process locale, which Qt sets from the environment; the decimal point of a
// typed number is always ".", so the reading uses the C locale of its own.
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

bool localeAvailable() {
    return cLocale() != static_cast<locale_t>(nullptr);
}

QString toAsciiForms(const QString& text) {
    QString out = text;
    for (QChar& ch : out) {
        const char16_t c = ch.unicode();
        if (c >= 0xFF01 && c <= 0xFF5E) {
            ch = QChar(static_cast<char16_t>(c - 0xFF01 + 0x21));
        } else if (c == 0x3000) {
            ch = QChar(u' ');
        }
    }
    return out;
}

double readNumber(const QString& text) {
    const QString s = toAsciiForms(text);
    const qsizetype start = skipSpaces(s, 0);
    const qsizetype wholeAt = skipSign(s, start);
    qsizetype end = skipDigits(s, wholeAt);
    qsizetype mantissaDigits = end - wholeAt;
    if (end < s.size() && s[end] == u'.') {
        const qsizetype fractionEnd = skipDigits(s, end + 1);
        mantissaDigits += fractionEnd - (end + 1);
        if (mantissaDigits > 0) {
            end = fractionEnd;
        }
    }
    if (mantissaDigits == 0) {
        return 0.0;
    }
    if (end < s.size() && (s[end] == u'e' || s[end] == u'E')) {
        const qsizetype exponentAt = skipSign(s, end + 1);
        const qsizetype exponentEnd = skipDigits(s, exponentAt);
        if (exponentEnd > exponentAt) {
            end = exponentEnd;
        }
    }
    // Every character of the prefix is ASCII.
    const QByteArray prefix = QStringView(s).sliced(start, end - start).toLatin1();
    return strtod_l(prefix.constData(), nullptr, cLocale());
}

std::int32_t readInteger(const QString& text) {
    const QString s = toAsciiForms(text);
    const qsizetype signAt = skipSpaces(s, 0);
    const qsizetype digitsAt = skipSign(s, signAt);
    const bool negative = digitsAt > signAt && s[signAt] == u'-';
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (qsizetype i = digitsAt, end = skipDigits(s, digitsAt); i < end; ++i) {
        magnitude = std::min<std::int64_t>(magnitude * 10 + (s[i].unicode() - u'0'), limit);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

QString writeInteger(std::int64_t value) {
    return QString::number(value);
}

QString trimSpaces(const QString& text) {
    auto isSpace = [](QChar c) { return c == u' ' || c.unicode() == 0x3000; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isSpace(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

std::int32_t truncateToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double t = std::trunc(value);
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(t);
}

}  // namespace numbers
