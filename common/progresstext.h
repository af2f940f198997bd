#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The texts that tell how a transfer goes: amount done, total, rate and time left while it runs,
// and total, average rate and time taken afterwards.
//
// Sizes are in decimal units (1 kB = 1000 B, 1 MB = 1000 kB, ...), as the protocol counts its
// chunks in thousands of bytes: whole bytes below 1 kB, one decimal from kB up. A rate is a size
// per second. Times are mm:ss, or hh:mm:ss from one hour up. The parts are joined by the
// full-width comma "，", as the programs' other texts join theirs.
namespace progresstext {

enum class Direction { Sending, Receiving };

// "0 B", "999 B", "1.0 kB", "12.3 MB", "2.1 GB". Negative sizes count as 0.
QString size(std::int64_t bytes);

// "8.4 MB/s"; a negative rate counts as 0.
QString rate(double bytesPerSecond);

// "00:11", "59:59", "01:00:00", "123:04:05". Negative times count as 0.
QString clock(std::int64_t seconds);

// While the transfer runs: "已发送 12.3 MB / 100.0 MB，8.4 MB/s，剩余 00:11". The rate is empty
// while it is not known yet ("速度未知"); with no rate, a rate of 0 or more than 99:59:59 to go,
// the time left is "--:--".
QString running(Direction direction, std::int64_t done, std::int64_t total,
                std::optional<double> bytesPerSecond);

// After the transfer. Complete: "已发送 100.0 MB，平均 8.4 MB/s，用时 00:12"; cut short: "已发送
// 12.3 MB / 100.0 MB，平均 8.4 MB/s，未完成". Without time elapsed the average is "速度未知".
QString finished(Direction direction, std::int64_t done, std::int64_t total, std::int64_t elapsedMs,
                 bool complete);

}  // namespace progresstext
