#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>

#include "progresstext.h"

// Measures a transfer for the progress bar's tooltip. While a transfer runs, a timer samples the
// engine's byte count a few times a second, so the transfer itself pays nothing beyond keeping
// its count; the rate is taken over the last few seconds, so a pause shows as the rate falling
// to 0. Afterwards the text gives the total and the average rate. Before the first transfer there
// is no text.
class TransferMeter : public QObject {
    Q_OBJECT
public:
    // Milliseconds from any fixed start; it never goes back.
    using Clock = std::function<std::int64_t()>;
    // Bytes of the transfer done so far; below 0 when the engine no longer knows (its file has
    // been closed), and the meter then keeps the last count it saw.
    using Counter = std::function<std::int64_t()>;

    static constexpr int kSamplePeriodMs = 250;
    static constexpr std::int64_t kRateWindowMs = 3000;

    TransferMeter(progresstext::Direction direction, Counter counter, Clock clock,
                  QObject* parent = nullptr);
    ~TransferMeter() override;

    // The system's monotonic clock.
    static Clock steadyClock();

    // A transfer of `total` bytes begins; one that was running is forgotten.
    void onTransferStarted(qint64 total);
    // The transfer ended, with all its bytes or cut short. Nothing happens when none runs.
    void onTransferEnded(bool complete);
    // Takes a sample and updates the text; the timer's tick.
    void sample();

    bool running() const { return running_; }
    const QString& text() const { return text_; }

signals:
    // The text changed; never raised with the same text twice in a row.
    void textChanged(const QString& text);

private:
    struct Sample {
        std::int64_t atMs;
        std::int64_t bytes;
    };
    std::int64_t count();
    void setText(const QString& text);

    progresstext::Direction direction_;
    Counter counter_;
    Clock clock_;
    QTimer timer_;
    bool running_ = false;
    std::int64_t total_ = 0;
    std::int64_t startMs_ = 0;
    std::int64_t lastCount_ = 0;
    // The samples of the rate window, oldest first; the first one is at least the window's
    // length old once the transfer has run that long.
    std::deque<Sample> samples_;
    QString text_;
};
