#pragma once

#include <QDBusMessage>
#include <QList>
#include <QString>

namespace lan {

// Signals that reach the browser before the daemon's answer that names the object they come
// from: the daemon may emit a new browser's or resolver's first signals ahead of its reply to
// the call that made it. They are held only while such an answer is still awaited, and only for
// a short time; signals of an object already freed are never held. Times are milliseconds on
// any steady clock the caller keeps.
class EarlySignals {
public:
    // How long a signal is held for an answer that may still name its path.
    static constexpr qint64 kKeepMs = 5000;
    // A bound for a flood of signals from paths that are not ours; the oldest go first.
    static constexpr qsizetype kMaxHeld = 256;

    // A call was made whose answer will name a new object.
    void expectAnswer();
    // An awaited answer came, naming `path` (empty when the call failed). Gives the signals held
    // for `path`, oldest first, and holds them no longer. Once no answer is awaited, nothing held
    // can be for a path still to come, and all of it is dropped.
    QList<QDBusMessage> answer(const QString& path, qint64 now);
    // Holds `message` when an answer may still name its path; false when it is dropped.
    bool offer(const QDBusMessage& message, qint64 now);
    // The object at `path` was freed: its signals are dropped, now and for a while after, since
    // some may still be on their way.
    void forget(const QString& path, qint64 now);
    // Everything: no answer is awaited any more (the daemon went, or the browser stops).
    void clear();

    qsizetype heldCount() const { return held_.size(); }
    int awaited() const { return awaited_; }

private:
    struct Held {
        QDBusMessage message;
        qint64 at;
    };
    struct Freed {
        QString path;
        qint64 at;
    };

    void dropExpired(qint64 now);

    int awaited_ = 0;
    QList<Held> held_;
    QList<Freed> freed_;
};

}  // namespace lan
