/*
 * Turns a byte counter and a clock into progress text. onTransferStarted resets the state and
 * starts the timer, and each tick calls sample, which keeps a rolling window of samples for the
 * rate. onTransferEnded stops the timer and writes the summary. All text goes through setText,
 * which emits only on a change.
 */
#include "transfermeter.h"

#include <QElapsedTimer>
#include <optional>
#include <utility>

TransferMeter::TransferMeter(progresstext::Direction direction, Counter counter, Clock clock,
                             QObject* parent)
    : QObject(parent),
      direction_(direction),
      counter_(std::move(counter)),
      clock_(std::move(clock)),
      timer_(this) {
    timer_.setInterval(kSamplePeriodMs);
    connect(&timer_, &QTimer::timeout, this, &TransferMeter::sample);
}

TransferMeter::~TransferMeter() = default;

TransferMeter::Clock TransferMeter::steadyClock() {
    return [] {
        // QElapsedTimer's monotonic reference: the same start for every reading.
        QElapsedTimer now;
        now.start();
        return static_cast<std::int64_t>(now.msecsSinceReference());
    };
}

std::int64_t TransferMeter::count() {
    const std::int64_t bytes = counter_();
    // A negative reading keeps the last count. Because lastCount_ is reset to 0 at the start, a
    // counter that is not ready yet reads as 0.
    if (bytes >= 0) {
        lastCount_ = bytes;
    }
    return lastCount_;
}

void TransferMeter::onTransferStarted(qint64 total) {
    running_ = true;
    total_ = total;
    lastCount_ = 0;
    startMs_ = clock_();
    samples_.clear();
    // The sample at the start time gives the window its first point; the first text has no rate
    // yet.
    samples_.push_back({startMs_, count()});
    setText(progresstext::running(direction_, lastCount_, total_, std::nullopt));
    timer_.start();
}

void TransferMeter::sample() {
    if (!running_) {
        return;
    }
    const Sample now{clock_(), count()};
    // Keep the newest sample that is at least a window old, and everything after it.
    while (samples_.size() > 1 && now.atMs - samples_[1].atMs >= kRateWindowMs) {
        samples_.pop_front();
    }
    samples_.push_back(now);
    const Sample& oldest = samples_.front();
    std::optional<double> rate;
    // Two samples in the same millisecond give no rate rather than a division by zero.
    if (now.atMs > oldest.atMs) {
        rate = static_cast<double>(now.bytes - oldest.bytes) * 1000.0 /
               static_cast<double>(now.atMs - oldest.atMs);
    }
    setText(progresstext::running(direction_, now.bytes, total_, rate));
}

void TransferMeter::onTransferEnded(bool complete) {
    if (!running_) {
        return;
    }
    timer_.stop();
    running_ = false;
    const std::int64_t elapsed = clock_() - startMs_;
    std::int64_t done = count();
    // The counter is read again here: when it is negative, count() has kept the last seen value,
    // which a complete transfer replaces with the total.
    if (complete && counter_() < 0) {
        // The engine let go of its count at the end; a complete transfer moved every byte.
        done = total_;
    }
    samples_.clear();
    setText(progresstext::finished(direction_, done, total_, elapsed, complete));
}

void TransferMeter::setText(const QString& text) {
    // Makes the rule of never emitting the same text twice in a row hold.
    if (text == text_) {
        return;
    }
    text_ = text;
    emit textChanged(text_);
}
