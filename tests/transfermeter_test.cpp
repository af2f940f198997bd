#include "transfermeter.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cstdint>

#include "testutil.h"

namespace {

using progresstext::Direction;

// A meter on a clock and a count that the test moves by hand.
struct MeterRig {
    std::int64_t nowMs = 1'000'000;
    std::int64_t bytes = -1;  // no file open yet
    TransferMeter meter{Direction::Sending, [this] { return bytes; }, [this] { return nowMs; }};

    // Time passes in ticks of the meter's period; `perTick` bytes move in each.
    void run(int ticks, std::int64_t perTick) {
        for (int i = 0; i < ticks; ++i) {
            nowMs += TransferMeter::kSamplePeriodMs;
            bytes += perTick;
            meter.sample();
        }
    }
};

TEST(TransferMeter, no_text_before_any_transfer_and_an_end_without_start_changes_nothing) {
    MeterRig rig;
    QSignalSpy changes(&rig.meter, &TransferMeter::textChanged);
    rig.meter.sample();
    rig.meter.onTransferEnded(true);
    rig.meter.onTransferEnded(false);
    EXPECT_TRUE(rig.meter.text().isEmpty());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(rig.meter.running());
}

TEST(TransferMeter, rate_over_the_last_seconds_shows_a_pause_and_recovers) {
    MeterRig rig;
    rig.bytes = 1000;  // the header's chunk
    rig.meter.onTransferStarted(100'000'000);
    EXPECT_EQ(rig.meter.text(), "已发送 1.0 kB / 100.0 MB，速度未知，剩余 --:--");

    // 8.4 MB/s for four seconds.
    rig.run(16, 2'100'000);
    EXPECT_EQ(rig.meter.text(), "已发送 33.6 MB / 100.0 MB，8.4 MB/s，剩余 00:08");

    // A pause: within the window the rate falls, and once the window holds only the pause it
    // is 0 and the time left unknown.
    rig.run(6, 0);
    EXPECT_EQ(rig.meter.text(), "已发送 33.6 MB / 100.0 MB，4.2 MB/s，剩余 00:16");
    rig.run(6, 0);
    EXPECT_EQ(rig.meter.text(), "已发送 33.6 MB / 100.0 MB，0 B/s，剩余 --:--");

    // It goes on at half the speed: after a window's length the rate is that speed alone.
    rig.run(12, 1'050'000);
    EXPECT_EQ(rig.meter.text(), "已发送 46.2 MB / 100.0 MB，4.2 MB/s，剩余 00:13");
}

TEST(TransferMeter, after_the_transfer_total_and_average_and_the_ticking_stops) {
    MeterRig rig;
    rig.bytes = 1000;
    rig.meter.onTransferStarted(10'001'000);
    rig.run(20, 2'000'000);  // reaches 40 MB: the count is not capped at the total
    rig.bytes = -1;          // the engine closed its file at the end
    rig.meter.onTransferEnded(true);
    EXPECT_FALSE(rig.meter.running());
    EXPECT_EQ(rig.meter.text(), "已发送 10.0 MB，平均 2.0 MB/s，用时 00:05");
    const QString after = rig.meter.text();
    rig.run(4, 1000);
    EXPECT_EQ(rig.meter.text(), after);

    // Cut short: the count seen last, against the total.
    rig.bytes = 0;
    rig.meter.onTransferStarted(100'000'000);
    rig.run(8, 1'000'000);
    rig.bytes = -1;
    rig.meter.onTransferEnded(false);
    EXPECT_EQ(rig.meter.text(), "已发送 8.0 MB / 100.0 MB，平均 4.0 MB/s，未完成");

    // A new transfer starts afresh.
    rig.bytes = 500;
    rig.meter.onTransferStarted(500);
    EXPECT_EQ(rig.meter.text(), "已发送 500 B / 500 B，速度未知，剩余 00:00");
}

// The meter samples by its own timer while a transfer runs, and only then; the text is raised
// only when it changes.
TEST(TransferMeter, its_timer_samples_while_running_only) {
    std::int64_t bytes = 0;
    TransferMeter meter(
        Direction::Receiving, [&] { return bytes; }, TransferMeter::steadyClock());
    QSignalSpy changes(&meter, &TransferMeter::textChanged);
    meter.onTransferStarted(1'000'000);
    EXPECT_EQ(changes.count(), 1);
    bytes = 400'000;
    EXPECT_TRUE(
        testutil::waitUntil([&] { return meter.text().startsWith("已接收 400.0 kB /"); }, 3000));
    meter.onTransferEnded(false);
    const int changed = changes.count();
    bytes = 600'000;
    testutil::spin(3 * TransferMeter::kSamplePeriodMs);
    EXPECT_EQ(changes.count(), changed);
    EXPECT_TRUE(meter.text().endsWith("未完成"));
}

}  // namespace
