/*
 * Checks how a dictation take ends: the first finish wins and silences both timers, while
 * accepting a result stops just the safety timer.
 */
#include "app/dictation/DictationTake.h"

#include "platform/UserDefaults.h"
#include "services/settings/AppState.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeRecordsServices.h"

#include <gtest/gtest.h>

namespace {

class DictationTakeTest : public testing::Test
{
protected:
    // Declared first because appState and take are built from its clock, and members are
    // constructed in this order.
    TestEnvironment env;
    AppState appState { UserDefaults::standard(), env.clock() };
    FakePerformanceMonitor performance;
    DictationTake take { appState, env.clock(), performance };
};

TEST_F(DictationTakeTest, FinishEndsTheTakeOnceAndStopsItsTimers)
{
    QList<DictationTake::Outcome> outcomes;
    QObject::connect(&take, &DictationTake::finished,
        [&](DictationTake*, DictationTake::Outcome outcome, const QString&) { outcomes << outcome; });
    int timeouts = 0;
    int deadlines = 0;
    take.armSafetyTimer(15, [&] { ++timeouts; });
    take.armEnhancementDeadline(1000, [&] { ++deadlines; });

    take.finish(DictationTake::Outcome::cancelled);
    take.finish(DictationTake::Outcome::failed, QStringLiteral("too late"));
    // Far beyond both limits, so a timer that survived finish would have fired.
    env.clock().advance(60000);
    EXPECT_EQ(outcomes, QList<DictationTake::Outcome> { DictationTake::Outcome::cancelled });
    EXPECT_TRUE(take.hasEnded());
    EXPECT_EQ(timeouts, 0);
    EXPECT_EQ(deadlines, 0);
}

TEST_F(DictationTakeTest, AnAcceptedResultStopsTheSafetyTimerButNotTheEnhancementDeadline)
{
    int timeouts = 0;
    int deadlines = 0;
    take.armSafetyTimer(15, [&] { ++timeouts; });
    // The safety timer counts in seconds and the deadline in milliseconds, so this is one
    // millisecond short of 15 s.
    env.clock().advance(14999);
    take.acceptResult();
    take.armEnhancementDeadline(30000, [&] { ++deadlines; });
    // The deadline runs from its own arming, after the result was accepted: 29999 + 1 = 30000.
    env.clock().advance(29999);
    EXPECT_EQ(deadlines, 0);
    env.clock().advance(1);
    EXPECT_EQ(timeouts, 0);
    EXPECT_EQ(deadlines, 1);
    EXPECT_TRUE(take.hasAcceptedResult());
}

} // namespace
