// The browser's queue of signals that come before the answer naming their object: what is held,
// for how long, and what is handed over.
#include "earlysignals.h"

#include <gtest/gtest.h>

#include <QDBusMessage>

using lan::EarlySignals;

namespace {

const QString kResolver = QStringLiteral("org.freedesktop.Avahi.ServiceResolver");

QDBusMessage found(const QString& path, const QString& name = QStringLiteral("x")) {
    QDBusMessage message = QDBusMessage::createSignal(path, kResolver, QStringLiteral("Found"));
    message << name;
    return message;
}

QStringList paths(const QList<QDBusMessage>& messages) {
    QStringList out;
    for (const QDBusMessage& m : messages) {
        out << m.path() + QLatin1Char('/') + m.arguments().value(0).toString();
    }
    return out;
}

}  // namespace

TEST(EarlySignals, signals_before_the_answer_are_handed_over_in_order_for_their_path_only) {
    EarlySignals early;
    early.expectAnswer();
    early.expectAnswer();
    EXPECT_TRUE(early.offer(found("/Client1/ServiceResolver3", "a"), 0));
    EXPECT_TRUE(early.offer(found("/Client1/ServiceResolver4", "b"), 10));
    EXPECT_TRUE(early.offer(found("/Client1/ServiceResolver3", "c"), 20));

    EXPECT_EQ(paths(early.answer("/Client1/ServiceResolver3", 30)),
              (QStringList{"/Client1/ServiceResolver3/a", "/Client1/ServiceResolver3/c"}));
    // Handed over once: the same path named again gives nothing.
    EXPECT_EQ(early.heldCount(), 1);
    EXPECT_EQ(paths(early.answer("/Client1/ServiceResolver4", 40)),
              (QStringList{"/Client1/ServiceResolver4/b"}));
    EXPECT_EQ(early.heldCount(), 0);
}

TEST(EarlySignals, nothing_is_held_while_no_answer_is_awaited) {
    EarlySignals early;
    EXPECT_FALSE(early.offer(found("/Client1/ServiceResolver1"), 0));
    EXPECT_EQ(early.heldCount(), 0);

    // After the last awaited answer (here a failed call), what is left cannot be for a path
    // still to come.
    early.expectAnswer();
    EXPECT_TRUE(early.offer(found("/Client1/ServiceResolver7"), 0));
    EXPECT_TRUE(early.answer({}, 5).isEmpty());
    EXPECT_EQ(early.heldCount(), 0);
    EXPECT_FALSE(early.offer(found("/Client1/ServiceResolver7"), 6));
}

TEST(EarlySignals, a_freed_resolvers_signals_are_dropped_and_never_handed_over) {
    EarlySignals early;
    early.expectAnswer();
    EXPECT_TRUE(early.offer(found("/Client1/ServiceResolver2", "late"), 0));
    early.forget("/Client1/ServiceResolver2", 10);
    EXPECT_EQ(early.heldCount(), 0);
    // Ones still on their way are not held either.
    EXPECT_FALSE(early.offer(found("/Client1/ServiceResolver2", "later"), 20));
    EXPECT_TRUE(early.answer("/Client1/ServiceResolver2", 30).isEmpty());
}

TEST(EarlySignals, a_signal_is_held_for_a_short_time_only) {
    EarlySignals early;
    early.expectAnswer();
    early.expectAnswer();
    EXPECT_TRUE(early.offer(found("/Client1/ServiceResolver5", "old"), 0));
    EXPECT_TRUE(early.offer(found("/Client1/ServiceResolver5", "new"), EarlySignals::kKeepMs));
    EXPECT_EQ(early.heldCount(), 2);
    EXPECT_EQ(paths(early.answer("/Client1/ServiceResolver5", EarlySignals::kKeepMs + 1)),
              (QStringList{"/Client1/ServiceResolver5/new"}));
}

// Many signals of freed resolvers, or of paths that are not ours, never crowd out the one that
// the awaited answer will name: a new sender is still listed.
TEST(EarlySignals, a_flood_never_crowds_out_the_awaited_objects_signal) {
    EarlySignals early;
    early.expectAnswer();
    for (int i = 0; i < 1000; ++i) {
        const QString path = QStringLiteral("/Client1/ServiceResolver%1").arg(i);
        early.forget(path, i);
        EXPECT_FALSE(early.offer(found(path), i));
    }
    for (int i = 0; i < 1000; ++i) {
        early.offer(found(QStringLiteral("/Elsewhere/%1").arg(i)), 1000);
    }
    EXPECT_LE(early.heldCount(), EarlySignals::kMaxHeld);
    EXPECT_TRUE(early.offer(found("/Client1/ServiceResolver2000", "new sender"), 1001));
    EXPECT_EQ(paths(early.answer("/Client1/ServiceResolver2000", 1002)),
              (QStringList{"/Client1/ServiceResolver2000/new sender"}));
    EXPECT_EQ(early.heldCount(), 0);
}

TEST(EarlySignals, clear_forgets_every_awaited_answer) {
    EarlySignals early;
    early.expectAnswer();
    early.offer(found("/Client1/ServiceResolver1"), 0);
    early.clear();
    EXPECT_EQ(early.heldCount(), 0);
    EXPECT_EQ(early.awaited(), 0);
    EXPECT_FALSE(early.offer(found("/Client1/ServiceResolver1"), 1));
}
