/*
 * Checks the order and lifetime rules by which NotificationCenter calls the observers of a posted
 * name. Calls made by post are checked as soon as it returns, while postOnMainThread needs the
 * event loop to run first. Each test has its own center and records calls in locals that its
 * observers capture by reference.
 */
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

TEST(NotificationCenter, DeliversToObserversOfTheNameInOrder)
{
    NotificationCenter center;
    QStringList log;
    center.addObserver(
        "A", nullptr, [&](const Notification& n) { log << "first:" + n.userInfo.value("k").toString(); });
    center.addObserver("B", nullptr, [&](const Notification&) { log << "other"; });
    center.addObserver("A", nullptr, [&](const Notification&) { log << "second"; });
    center.post("A", { { "k", "v" } });
    EXPECT_EQ(log, (QStringList { "first:v", "second" }));
}

TEST(NotificationCenter, ObserversEndWithTheirContextOrRemoval)
{
    NotificationCenter center;
    int calls = 0;
    auto* context = new QObject;
    center.addObserver("A", context, [&](const Notification&) { ++calls; });
    // Adds 10 where the other observer adds 1, so a total of 11 means that each ran once.
    const auto id = center.addObserver("A", nullptr, [&](const Notification&) { calls += 10; });
    center.post("A");
    EXPECT_EQ(calls, 11);
    delete context;
    center.removeObserver(id);
    center.post("A");
    EXPECT_EQ(calls, 11);
}

TEST(NotificationCenter, AnObserverRemovedDuringDeliveryIsNotCalled)
{
    NotificationCenter center;
    QStringList log;
    // Captured by reference, since the id is known only after the first observer is registered.
    NotificationCenter::ObserverId second = 0;
    center.addObserver("A", nullptr, [&](const Notification&) {
        log << "first";
        center.removeObserver(second);
        // Added during delivery, so it must miss the notification in progress.
        center.addObserver("A", nullptr, [&](const Notification&) { log << "added"; });
    });
    second = center.addObserver("A", nullptr, [&](const Notification&) { log << "second"; });
    center.post("A");
    EXPECT_EQ(log, QStringList { "first" });
}

TEST(NotificationCenter, PostOnMainThreadIsQueued)
{
    NotificationCenter center;
    bool received = false;
    center.addObserver("Ready", nullptr, [&](const Notification&) { received = true; });
    center.postOnMainThread("Ready");
    EXPECT_FALSE(received);
    QCoreApplication::processEvents();
    EXPECT_TRUE(received);
}
