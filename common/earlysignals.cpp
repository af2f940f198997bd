/*
 * Counts awaited answers and holds offered signals in arrival order. Each entry point except clear
 * first drops held signals and freed paths older than kKeepMs at the time it is given.
 */
#include "earlysignals.h"

#include <algorithm>

namespace lan {

void EarlySignals::expectAnswer() {
    ++awaited_;
}

QList<QDBusMessage> EarlySignals::answer(const QString& path, qint64 now) {
    // Guarded so an answer that comes with none awaited leaves the count at 0 rather than
    // negative.
    if (awaited_ > 0) {
        --awaited_;
    }
    dropExpired(now);
    QList<QDBusMessage> out;
    // An empty path (a failed call) returns nothing, but the answer still counts as come.
    if (!path.isEmpty()) {
        for (const Held& held : std::as_const(held_)) {
            if (held.message.path() == path) {
                out << held.message;
            }
        }
        held_.removeIf([&](const Held& held) { return held.message.path() == path; });
    }
    // With two calls made, the first answer leaves 1 awaited and keeps the other signals; the
    // second leaves 0 and drops them all.
    if (awaited_ == 0) {
        held_.clear();
    }
    return out;
}

bool EarlySignals::offer(const QDBusMessage& message, qint64 now) {
    dropExpired(now);
    if (awaited_ == 0) {
        return false;
    }
    const bool freed = std::any_of(freed_.cbegin(), freed_.cend(),
                                   [&](const Freed& f) { return f.path == message.path(); });
    if (freed) {
        return false;
    }
    // At 256 held, the oldest is removed before the append, so the size never exceeds kMaxHeld.
    if (held_.size() >= kMaxHeld) {
        // The newest are the likeliest to be the awaited object's own.
        held_.removeFirst();
    }
    held_.append({message, now});
    return true;
}

void EarlySignals::forget(const QString& path, qint64 now) {
    if (path.isEmpty()) {
        return;
    }
    dropExpired(now);
    held_.removeIf([&](const Held& held) { return held.message.path() == path; });
    // The freed path is kept for kKeepMs, so offers from it in that time are refused.
    freed_.append({path, now});
}

void EarlySignals::clear() {
    awaited_ = 0;
    held_.clear();
    freed_.clear();
}

// An entry expires only when strictly more than kKeepMs has passed: at 5000 ms of age it is kept,
// at 5001 it goes.
void EarlySignals::dropExpired(qint64 now) {
    held_.removeIf([&](const Held& held) { return now - held.at > kKeepMs; });
    freed_.removeIf([&](const Freed& freed) { return now - freed.at > kKeepMs; });
}

}  // namespace lan
