/*
 * Checks the state behind the menu card: the selected tab, the entry marked as copied, and the
 * callbacks that tell the menu to rebuild. The fixture records both callbacks in one list, so
 * their order can be checked as well as their number. Tab callbacks wait for processEvents(),
 * while the copied mark runs on the ManualClock and goes when a test advances it.
 */
#include "ui/menubar/SaylorenMenuPresentationState.h"

#include "support/fakes/ManualClock.h"

#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct PresentationStateTest : ::testing::Test
{
    ManualClock clock;
    // Built from the clock, so the clock has to stand above it: members are built in this order
    // and destroyed in reverse.
    SaylorenMenuPresentationState state { clock };
    QStringList calls;

    void SetUp() override
    {
        state.onTabChanged = [this] { calls << QStringLiteral("tab"); };
        state.onLayoutInvalidated = [this] { calls << QStringLiteral("layout"); };
    }
};

TEST_F(PresentationStateTest, AFreshStateShowsTheOverviewWithNothingMarked)
{
    EXPECT_EQ(state.selectedTab(), SaylorenMenuCardTab::overview);
    EXPECT_FALSE(state.copiedID());
    EXPECT_FALSE(state.hoveredDayID());
    EXPECT_TRUE(state.recentSearchText().isEmpty());
    QStringList titles;
    for (SaylorenMenuCardTab tab : SaylorenMenuCardTabs::all())
        titles << SaylorenMenuCardTabs::rawValue(tab);
    EXPECT_EQ(titles, (QStringList { "Overview", "Controls", "Recent" }));
}

TEST_F(PresentationStateTest, AnotherTabRebuildsTheItemsThenTheHeightOnALaterTurnAndTheSameTabNothing)
{
    state.selectTab(SaylorenMenuCardTab::overview);
    state.selectTab(SaylorenMenuCardTab::recent);
    EXPECT_EQ(state.selectedTab(), SaylorenMenuCardTab::recent);
    EXPECT_TRUE(calls.isEmpty()) << "the callbacks wait for the next turn of the event loop";
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, (QStringList { "tab", "layout" }));

    calls.clear();
    state.selectTab(SaylorenMenuCardTab::recent);
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(PresentationStateTest, ADeferredTabChangeOfAStateAlreadyGoneDoesNothing)
{
    bool called = false;
    {
        SaylorenMenuPresentationState shortLived(clock);
        // The lambda captures a local that outlives the state, so a late call would set the flag
        // and fail the check below.
        shortLived.onTabChanged = [&called] { called = true; };
        shortLived.selectTab(SaylorenMenuCardTab::controls);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(PresentationStateTest, EachCopiedMarkIsClearedOnlyByItsOwnTimer)
{
    // Another entry 0.5 s later: the first timer leaves the newer mark alone.
    state.markCopied(SaylorenMenuPresentationState::kLastTranscriptID);
    clock.advance(500);
    state.markCopied(QStringLiteral("clip-1"));
    clock.advance(800);
    EXPECT_EQ(state.copiedID(), QStringLiteral("clip-1"));
    clock.advance(500);
    EXPECT_FALSE(state.copiedID());

    // The same entry twice 1 s apart: the first timer finds its own identifier and clears it.
    state.markCopied(QStringLiteral("clip-2"));
    clock.advance(1000);
    state.markCopied(QStringLiteral("clip-2"));
    // 1000 + 300 ms ends the first timer, while the second has run for just 300 ms. The mark goes
    // early because both timers carry clip-2.
    clock.advance(300);
    EXPECT_FALSE(state.copiedID());
}

} // namespace
