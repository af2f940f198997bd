/*
 * Formats sizes, rates and clock times, and joins them into the running and finished lines. Every
 * size and rate goes through amount, which divides by 1000 for each unit. running derives the time
 * left from the bytes left and the rate.
 */
#include "progresstext.h"

#include <cmath>
#include <iterator>

namespace progresstext {

namespace {

const QString kSeparator = QStringLiteral("，");
const QString kUnknownRate = QStringLiteral("速度未知");
const QString kUnknownTime = QStringLiteral("--:--");
// Beyond this a time left says nothing a person can use.
constexpr double kLongestTimeLeft = 99 * 3600 + 59 * 60 + 59;

QString amount(double value) {
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB"};
    // Written as a negated comparison so that NaN, as well as a negative value, becomes 0.
    if (!(value >= 0)) {
        value = 0;
    }
    if (value < 1000) {
        // Truncated, not rounded: a rate of 999.7 B/s reads "999 B/s".
        return QString::number(static_cast<std::int64_t>(value)) + QStringLiteral(" B");
    }
    double scaled = value;
    for (const char* unit : kUnits) {
        scaled /= 1000;
        // The unit is chosen after rounding, so 999 960 B is "1.0 MB", never "1000.0 kB".
        if (std::round(scaled * 10) < 10000 || unit == kUnits[std::size(kUnits) - 1]) {
            return QString::number(scaled, 'f', 1) + QLatin1Char(' ') + QLatin1String(unit);
        }
    }
    return {};  // not reached: the last unit takes any value
}

QString doneWord(Direction direction) {
    return direction == Direction::Sending ? QStringLiteral("已发送 ") : QStringLiteral("已接收 ");
}

}  // namespace

QString size(std::int64_t bytes) {
    return amount(static_cast<double>(bytes));
}

QString rate(double bytesPerSecond) {
    return amount(bytesPerSecond) + QStringLiteral("/s");
}

QString clock(std::int64_t seconds) {
    if (seconds < 0) {
        seconds = 0;
    }
    // Hours are not capped and the width of 2 is a minimum: 443 045 s gives "123:04:05".
    const std::int64_t hours = seconds / 3600;
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                                          .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0) {
        return minutesAndSeconds;
    }
    return QStringLiteral("%1:").arg(hours, 2, 10, QLatin1Char('0')) + minutesAndSeconds;
}

QString running(Direction direction, std::int64_t done, std::int64_t total,
                std::optional<double> bytesPerSecond) {
    QString text = doneWord(direction) + size(done) + QStringLiteral(" / ") + size(total) +
                   kSeparator + (bytesPerSecond ? rate(*bytesPerSecond) : kUnknownRate) +
                   kSeparator + QStringLiteral("剩余 ");
    // A done count beyond the total counts as nothing left.
    const double left = total > done ? static_cast<double>(total - done) : 0.0;
    if (left == 0) {
        return text + clock(0);
    }
    // Covers a rate that is missing, zero, negative or NaN.
    if (!bytesPerSecond || !(*bytesPerSecond > 0)) {
        return text + kUnknownTime;
    }
    // Rounded up: "00:00" only once nothing is left.
    const double seconds = std::ceil(left / *bytesPerSecond);
    // The limit is 359 999 s.
    if (seconds > kLongestTimeLeft) {
        return text + kUnknownTime;
    }
    return text + clock(static_cast<std::int64_t>(seconds));
}

QString finished(Direction direction, std::int64_t done, std::int64_t total, std::int64_t elapsedMs,
                 bool complete) {
    QString text = doneWord(direction) + size(done);
    if (!complete) {
        text += QStringLiteral(" / ") + size(total);
    }
    text += kSeparator;
    if (elapsedMs > 0) {
        // For example, 100 000 000 bytes in 12 000 ms is about 8.33 MB per second, shown as "8.3
        // MB/s".
        text += QStringLiteral("平均 ") + rate(static_cast<double>(done) * 1000.0 / elapsedMs);
    } else {
        text += kUnknownRate;
    }
    text += kSeparator;
    if (complete) {
        // Rounded to the nearest second: 12 499 ms shows "00:12" and 12 500 ms shows "00:13".
        return text + QStringLiteral("用时 ") + clock((elapsedMs + 500) / 1000);
    }
    return text + QStringLiteral("未完成");
}

}  // namespace progresstext
