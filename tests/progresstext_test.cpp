/*
 * Table tests for progresstext: sizes and rates in decimal units with one decimal place, clock
 * times, the line shown while a transfer runs, and the line shown when it ends. Each row pairs its
 * inputs with the exact text expected, and a failure names the input or the case.
 */
#include "progresstext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

using progresstext::Direction;

TEST(ProgressText, sizes_rates_and_times_table) {
    struct SizeCase {
        std::int64_t bytes;
        const char* text;
    };
    // Units step by 1000, and the value is rounded to one decimal before the unit is fixed. So
    // 999'949 gives 999.9 kB, but 999'950 rounds to 1000.0 and moves up to 1.0 MB. Negative sizes
    // show as 0 B.
    const SizeCase sizes[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 kB"},
        {12'345, "12.3 kB"},
        {999'949, "999.9 kB"},
        {999'950, "1.0 MB"},  // the unit follows the rounding: never "1000.0 kB"
        {12'300'000, "12.3 MB"},
        {100'000'000, "100.0 MB"},
        {2'147'483'647, "2.1 GB"},
        {5'000'000'000'000, "5.0 TB"},
        {-5, "0 B"},
    };
    for (const SizeCase& c : sizes) {
        EXPECT_EQ(progresstext::size(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
    }

    struct RateCase {
        double bytesPerSecond;
        const char* text;
    };
    // Below 1000 the rate is cut, not rounded: 999.7 shows as 999 B/s. A negative rate shows as 0
    // B/s.
    const RateCase rates[] = {
        {0, "0 B/s"},          {999.7, "999 B/s"}, {8'400'000, "8.4 MB/s"},
        {50'000, "50.0 kB/s"}, {-1, "0 B/s"},
    };
    for (const RateCase& c : rates) {
        EXPECT_EQ(progresstext::rate(c.bytesPerSecond), QString::fromUtf8(c.text))
            << c.bytesPerSecond;
    }

    struct ClockCase {
        std::int64_t seconds;
        const char* text;
    };
    // Minutes and seconds until an hour, then hours first, with no two-digit cap on the hours.
    // Negative seconds show as 00:00.
    const ClockCase clocks[] = {
        {0, "00:00"},       {11, "00:11"},      {3599, "59:59"},
        {3600, "01:00:00"}, {3723, "01:02:03"}, {123 * 3600 + 245, "123:04:05"},
        {-3, "00:00"},
    };
    for (const ClockCase& c : clocks) {
        EXPECT_EQ(progresstext::clock(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    }
}

TEST(ProgressText, running_transfer_table) {
    struct Case {
        const char* what;
        Direction direction;
        std::int64_t done;
        std::int64_t total;
        std::optional<double> rate;
        const char* text;
    };
    // Time left is the bytes still due divided by the rate, rounded up. So (100,000,000 −
    // 12,300,000) / 8,400,000 = 10.44 s shows as 00:11, and 2,000,000,000 / 50,000 = 40,000 s
    // shows as 11:06:40. An unknown or zero rate, or more than 99:59:59, shows --:--. Once done
    // reaches or passes the total, it shows 00:00 whatever the rate.
    const Case cases[] = {
        {"the usual case; the time left is rounded up", Direction::Sending, 12'300'000, 100'000'000,
         8'400'000, "已发送 12.3 MB / 100.0 MB，8.4 MB/s，剩余 00:11"},
        {"receiving", Direction::Receiving, 12'300'000, 100'000'000, 8'400'000,
         "已接收 12.3 MB / 100.0 MB，8.4 MB/s，剩余 00:11"},
        {"rate not known yet", Direction::Receiving, 0, 100'000'000, std::nullopt,
         "已接收 0 B / 100.0 MB，速度未知，剩余 --:--"},
        {"a pause: rate 0", Direction::Sending, 12'300'000, 100'000'000, 0.0,
         "已发送 12.3 MB / 100.0 MB，0 B/s，剩余 --:--"},
        {"hours left", Direction::Sending, 0, 2'000'000'000, 50'000.0,
         "已发送 0 B / 2.0 GB，50.0 kB/s，剩余 11:06:40"},
        {"more than 99:59:59 left says nothing", Direction::Sending, 0, 100'000'000, 1.0,
         "已发送 0 B / 100.0 MB，1 B/s，剩余 --:--"},
        {"all done, even at rate 0", Direction::Sending, 25'001, 25'001, 0.0,
         "已发送 25.0 kB / 25.0 kB，0 B/s，剩余 00:00"},
        {"more than announced (the size box was raised)", Direction::Receiving, 3000, 2000,
         std::nullopt, "已接收 3.0 kB / 2.0 kB，速度未知，剩余 00:00"},
        {"an empty file", Direction::Sending, 0, 0, std::nullopt,
         "已发送 0 B / 0 B，速度未知，剩余 00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progresstext::running(c.direction, c.done, c.total, c.rate),
                  QString::fromUtf8(c.text))
            << c.what;
    }
}

TEST(ProgressText, finished_transfer_table) {
    struct Case {
        const char* what;
        Direction direction;
        std::int64_t done;
        std::int64_t total;
        std::int64_t elapsedMs;
        bool complete;
        const char* text;
    };
    // The average uses the exact milliseconds, while the time shown is rounded: 25,001 bytes in
    // 1,500 ms averages 16.7 kB/s but shows 00:02. 100,000,000 bytes in 12 s gives 8.3 MB/s. A
    // cut-short transfer shows done over total and no time, and zero elapsed time gives the
    // unknown-rate wording instead of a division.
    const Case cases[] = {
        {"complete", Direction::Sending, 100'000'000, 100'000'000, 12'000, true,
         "已发送 100.0 MB，平均 8.3 MB/s，用时 00:12"},
        {"time taken is rounded to the second", Direction::Receiving, 25'001, 25'001, 1'499, true,
         "已接收 25.0 kB，平均 16.7 kB/s，用时 00:01"},
        {"half a second counts as a whole one", Direction::Receiving, 25'001, 25'001, 1'500, true,
         "已接收 25.0 kB，平均 16.7 kB/s，用时 00:02"},
        {"over an hour", Direction::Receiving, 2'000'000'000, 2'000'000'000, 4'000'000, true,
         "已接收 2.0 GB，平均 500.0 kB/s，用时 01:06:40"},
        {"cut short", Direction::Receiving, 12'300'000, 100'000'000, 1'500, false,
         "已接收 12.3 MB / 100.0 MB，平均 8.2 MB/s，未完成"},
        {"no time elapsed", Direction::Sending, 25, 25, 0, true,
         "已发送 25 B，速度未知，用时 00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progresstext::finished(c.direction, c.done, c.total, c.elapsedMs, c.complete),
                  QString::fromUtf8(c.text))
            << c.what;
    }
}

}  // namespace
