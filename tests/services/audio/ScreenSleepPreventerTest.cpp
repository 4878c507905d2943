/*
 * Checks how nested holds become requests to the desktop, using a fake inhibitor that logs each
 * call. Only the first acquire asks and only the last release gives back, so the log stays shorter
 * than the list of calls. A refused request leaves no hold, and destroying the preventer ends one
 * still held.
 */
#include "services/audio/ScreenSleepPreventer.h"

#include "support/QtPrinters.h"
#include "support/fakes/FakeSleepInhibitor.h"

#include <gtest/gtest.h>

namespace {
struct PreventerWithFake
{
    // Declared before the preventer and so destroyed after it: a preventer that ends with a hold
    // still writes to this log.
    QStringList log;
    FakeSleepInhibitor* inhibitor = nullptr;
    std::unique_ptr<ScreenSleepPreventer> preventer;

    PreventerWithFake()
    {
        auto fake = std::make_unique<FakeSleepInhibitor>();
        fake->sharedLog = &log;
        // Taken before the move. The preventer owns the fake, so this pointer is good only while
        // the preventer lives.
        inhibitor = fake.get();
        preventer = std::make_unique<ScreenSleepPreventer>(std::move(fake));
    }
};
} // namespace

TEST(ScreenSleepPreventerTest, HoldsNestAndTheLastReleaseGivesTheDesktopsHoldBack)
{
    PreventerWithFake f;
    EXPECT_TRUE(f.preventer->acquire());
    EXPECT_TRUE(f.preventer->acquire());
    EXPECT_EQ(f.log, QStringList({ "inhibit(Sayloren is dictating)" }));

    f.preventer->release();
    EXPECT_EQ(f.log.size(), 1) << "one hold is still outstanding";
    f.preventer->release();
    EXPECT_EQ(f.log, QStringList({ "inhibit(Sayloren is dictating)", "uninhibit(42)" }));

    f.preventer->release();
    EXPECT_EQ(f.log.size(), 2) << "a release without a hold changes nothing";
    EXPECT_EQ(f.preventer->holdCount(), 0);
    EXPECT_TRUE(f.preventer->acquire()) << "a new hold after the last one ended";
    EXPECT_EQ(f.log.last(), "inhibit(Sayloren is dictating)");
}

TEST(ScreenSleepPreventerTest, ARefusedHoldIsNotCountedAndALaterAcquireAsksAgain)
{
    PreventerWithFake f;
    f.inhibitor->refusal = QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown");
    EXPECT_FALSE(f.preventer->acquire());
    EXPECT_EQ(f.preventer->holdCount(), 0);
    f.preventer->release();
    EXPECT_EQ(f.log, QStringList({ "inhibit(Sayloren is dictating)" })) << "nothing to give back";

    // The refusal was not remembered: the log grows to 2 because the desktop is asked again.
    f.inhibitor->refusal.reset();
    EXPECT_TRUE(f.preventer->acquire());
    EXPECT_EQ(f.preventer->holdCount(), 1);
    EXPECT_EQ(f.log.size(), 2);
}

TEST(ScreenSleepPreventerTest, TeardownWithAHoldGivesItBack)
{
    PreventerWithFake f;
    ASSERT_TRUE(f.preventer->acquire());
    ASSERT_TRUE(f.preventer->acquire());
    f.preventer.reset();
    // Two holds, but a single request to give back.
    EXPECT_EQ(f.log, QStringList({ "inhibit(Sayloren is dictating)", "uninhibit(42)" }));
}
