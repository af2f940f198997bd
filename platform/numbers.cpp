/*
 * Turns typed text into numbers and back. The readers first map full-width characters to ASCII
 * with toAsciiForms, then move an index along the text with the skip helpers. readNumber hands the
 * longest numeric prefix to std::from_chars and, when that leaves the range of double, uses
 * decimalOrder to tell overflow from underflow. readInteger adds up the digits itself, with
 * saturation.
 */
#include "numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

namespace numbers {
namespace {

// Each of these looks at a text after toAsciiForms from `at` on, and returns where what it
// looks for ends (`at` when it is not there).
qsizetype skipSpaces(const QString& s, qsizetype at) {
    // The six characters that C's isspace takes in the "C" locale.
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

// The power of ten just above a number of the form readNumber reads: 1 for "5", 3 for "123.4",
// -2 for "0.005", 8 for "5e7"; 0 when every digit is zero. Only its sign is asked for, so a long
// exponent saturates.
long long decimalOrder(std::string_view number) {
    const std::size_t exponentAt = number.find_first_of("eE");
    std::string_view mantissa = number.substr(0, exponentAt);
    if (!mantissa.empty() && mantissa.front() == '-') {
        mantissa.remove_prefix(1);
    }
    const std::size_t pointAt = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, pointAt);
    const std::string_view fraction =
        pointAt == std::string_view::npos ? std::string_view() : mantissa.substr(pointAt + 1);
    long long order = 0;
    // A whole part with a nonzero digit gives its digit count from that digit on ("0012" gives 2);
    // otherwise the leading zeros of the fraction, negated ("0.005" gives -2).
    if (const std::size_t first = whole.find_first_not_of('0'); first != std::string_view::npos) {
        order = static_cast<long long>(whole.size() - first);
    } else if (const std::size_t zeros = fraction.find_first_not_of('0');
               zeros != std::string_view::npos) {
        order = -static_cast<long long>(zeros);
    } else {
        return 0;
    }
    if (exponentAt == std::string_view::npos) {
        return order;
    }
    std::string_view exponent = number.substr(exponentAt + 1);
    const bool negative = !exponent.empty() && exponent.front() == '-';
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) {
        exponent.remove_prefix(1);
    }
    constexpr long long kSaturated = 1'000'000'000'000LL;
    long long value = 0;
    for (const char c : exponent) {
        // Capping at 10^12 keeps value * 10, and the sum with order, far inside long long however
        // many exponent digits there are; only the sign of the result matters.
        value = std::min(value * 10 + (c - '0'), kSaturated);
    }
    return order + (negative ? -value : value);
}

}  // namespace

bool localeAvailable() {
    // Numbers are read by std::from_chars, which follows no locale: there is nothing to set up.
    return true;
}

QString toAsciiForms(const QString& text) {
    QString out = text;
    for (QChar& ch : out) {
        const char16_t c = ch.unicode();
        // The range maps one to one onto 0x21..0x7E: U+FF10, the full-width zero, becomes 0xFF10 -
        // 0xFF01 + 0x21 = 0x30, which is '0'.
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
    // The point joins only when a digit stands on either side of it: "5." takes the point, ".5"
    // reads as 0.5, and a lone "." leaves no digits.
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
    // The exponent joins only with digits, so "5e" and "5e+" stop before the 'e' and read as 5.
    if (end < s.size() && (s[end] == u'e' || s[end] == u'E')) {
        const qsizetype exponentAt = skipSign(s, end + 1);
        const qsizetype exponentEnd = skipDigits(s, exponentAt);
        if (exponentEnd > exponentAt) {
            end = exponentEnd;
        }
    }
    // Every character of the prefix is ASCII. std::from_chars reads no "+".
    const qsizetype from = s[start] == u'+' ? start + 1 : start;
    const QByteArray prefix = QStringView(s).sliced(from, end - from).toLatin1();
    const std::string_view number(prefix.constData(), static_cast<std::size_t>(prefix.size()));
    double value = 0.0;
    const auto [ptr, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Beyond the range of double, leaving `value` as it was: too large is infinite and too
        // small is zero, with the number's sign.
        const double magnitude = decimalOrder(number) > 0 ? HUGE_VAL : 0.0;
        return number.front() == '-' ? -magnitude : magnitude;
    }
    return value;
}

std::int32_t readInteger(const QString& text) {
    const QString s = toAsciiForms(text);
    const qsizetype signAt = skipSpaces(s, 0);
    const qsizetype digitsAt = skipSign(s, signAt);
    const bool negative = digitsAt > signAt && s[signAt] == u'-';
    // One above the largest int32, so that "-2147483648" reaches INT32_MIN exactly; capping at it
    // also keeps the sum from overflowing on any number of digits, so "99999999999" stops at
    // 2147483648 and clamps to the maximum.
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
    // NaN fails every comparison below and would otherwise reach the cast.
    if (std::isnan(value)) {
        return 0;
    }
    const double t = std::trunc(value);
    // Compared after truncation: 2147483647.9 gives 2147483647 and returns the maximum here, and
    // both infinities end at one of these limits.
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(t);
}

}  // namespace numbers
