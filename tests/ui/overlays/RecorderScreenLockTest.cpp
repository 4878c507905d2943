/*
 * Checks how a display is chosen for the recorder overlay and how that choice is held during a
 * take. The display search is tested on its own with lists and pointer positions. The other tests
 * move the pointer or change the displays on a fake provider and then ask the lock again. The lock
 * reads that same provider, so a change shows at the next call. resolveScreen() takes the lock,
 * and it holds until release() or until its display is gone.
 */
#include "support/QtPrinters.h"
#include "support/fakes/FakeScreenProvider.h"
#include "ui/overlays/RecorderScreenResolver.h"

#include <gtest/gtest.h>

namespace {

QString nameOf(const std::optional<ScreenInfo>& screen)
{
    return screen ? screen->name : QStringLiteral("none");
}

// A laptop display and, to its right, a taller external one whose top lies 102 lower: the
// arrangement of a 1512 x 982 display beside a 1920 x 1080 one set 200 lower, in Qt coordinates.
const ScreenInfo kLaptop = FakeScreenProvider::screen(QStringLiteral("eDP-1"), { 0, 0, 1512, 982 });
const ScreenInfo kExternal = FakeScreenProvider::screen(QStringLiteral("HDMI-1"), { 1512, 102, 1920, 1080 });

class RecorderScreenLockTest : public ::testing::Test
{
protected:
    // Runs after both members are built, so the lock starts on an empty provider and sees the two
    // displays at its first call.
    RecorderScreenLockTest() { provider.displays = { kLaptop, kExternal }; }

    FakeScreenProvider provider;
    // Declared after the provider because it is built from it; swapping the two would hand it an
    // object not yet constructed.
    RecorderScreenLock lock { provider };
};

} // namespace

TEST_F(RecorderScreenLockTest, ScreenContainingPicksTheFirstDisplayUnderThePointerElseTheNearest)
{
    const ScreenInfo upper = FakeScreenProvider::screen(QStringLiteral("upper"), { 0, 0, 1920, 1080 });
    const ScreenInfo lower = FakeScreenProvider::screen(QStringLiteral("lower"), { 0, 1080, 1920, 1080 });
    const ScreenInfo a = FakeScreenProvider::screen(QStringLiteral("a"), { 0, 0, 100, 100 });
    const ScreenInfo b = FakeScreenProvider::screen(QStringLiteral("b"), { 300, 0, 100, 100 });
    // A gap of (30, 30) from `a` against (0, 50) from `below`: nearer by squared distance, farther
    // by the sum of the gaps.
    const ScreenInfo below = FakeScreenProvider::screen(QStringLiteral("below"), { 100, 180, 100, 100 });
    struct Case
    {
        const char* name;
        QList<ScreenInfo> screens;
        QPoint pointer;
        const char* expected;
    };
    // Distances run to the edge at x + width or y + height, not to the last pixel. At (1000, 1050)
    // the laptop is 1050 - 982 = 68 away and the external display 512, so the laptop wins. At
    // (1500, 1000) it is 18 against 12, so the external one does. At (200, 50) both `a` and `b`
    // are exactly 100 away, and list order decides.
    const Case cases[] = {
        { "inside the second display", { kLaptop, kExternal }, { 2000, 500 }, "HDMI-1" },
        { "inside the first display", { kLaptop, kExternal }, { 700, 500 }, "eDP-1" },
        { "top-left corner belongs to its display", { kLaptop, kExternal }, { 0, 0 }, "eDP-1" },
        { "last pixel of a display", { kLaptop, kExternal }, { 1511, 981 }, "eDP-1" },
        { "shared edge: the display starting there", { kLaptop, kExternal }, { 1512, 500 }, "HDMI-1" },
        { "right edge beside no display: nearest at distance 0", { kLaptop, kExternal }, { 1512, 50 }, "eDP-1" },
        { "stacked displays: the lower one's top edge", { upper, lower }, { 100, 1080 }, "lower" },
        { "gap under the shorter display, near its bottom", { kLaptop, kExternal }, { 1000, 1050 }, "eDP-1" },
        { "gap under the shorter display, near the taller one", { kLaptop, kExternal }, { 1500, 1000 }, "HDMI-1" },
        { "nearest by squared distance", { below, a }, { 130, 130 }, "a" },
        { "equal distances: first listed", { a, b }, { 200, 50 }, "a" },
        { "equal distances, other order", { b, a }, { 200, 50 }, "b" },
        { "one display, pointer far outside", { kExternal }, { -5000, -5000 }, "HDMI-1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nameOf(lock.screenContaining(c.screens, c.pointer)), QString::fromLatin1(c.expected));
    }
}

TEST_F(RecorderScreenLockTest, AnEmptyListGivesThePrimaryDisplayWhichMayBeNone)
{
    // The pointer (10, 10) lies on the laptop, which the provider still lists, so getting HDMI-1
    // proves that the primary display answers for an empty list.
    provider.primary = kExternal;
    EXPECT_EQ(nameOf(lock.screenContaining({}, { 10, 10 })), "HDMI-1");
    provider.primary.reset();
    provider.displays.clear();
    EXPECT_EQ(nameOf(lock.screenContaining({}, { 10, 10 })), "none");
    // The static search has no provider to ask for a primary display, so an empty list simply
    // yields nothing.
    EXPECT_EQ(nameOf(RecorderScreenLock::nearestScreen({}, { 10, 10 })), "none");
}

TEST_F(RecorderScreenLockTest, ATakeKeepsItsDisplayAndTheNextTakeFollowsThePointer)
{
    provider.pointer = { 2000, 500 };
    EXPECT_EQ(nameOf(lock.resolveScreen()), "HDMI-1");

    // This point is on the laptop; without the lock the next call would answer eDP-1.
    provider.pointer = { 100, 100 };
    EXPECT_EQ(nameOf(lock.resolveScreen()), "HDMI-1");
    EXPECT_EQ(nameOf(lock.lockedScreen()), "HDMI-1");
    // A window made mid-take goes to the locked display too.
    EXPECT_EQ(nameOf(lock.screenForNewWindow()), "HDMI-1");

    lock.release();
    EXPECT_EQ(nameOf(lock.lockedScreen()), "none");
    EXPECT_EQ(nameOf(lock.resolveScreen()), "eDP-1");
}

TEST_F(RecorderScreenLockTest, AWindowMadeWhileNothingIsLockedGoesUnderThePointerWithoutLocking)
{
    provider.pointer = { 2000, 500 };
    EXPECT_EQ(nameOf(lock.screenForNewWindow()), "HDMI-1");
    EXPECT_EQ(nameOf(lock.lockedScreen()), "none");
}

TEST_F(RecorderScreenLockTest, TheLockedDisplayIsReportedWithItsCurrentGeometry)
{
    provider.pointer = { 2000, 500 };
    lock.resolveScreen();
    // Only the geometry changes and the name stays, so the lock has to find its display again by
    // name and return the provider's present entry, not the one seen when it locked.
    provider.displays[1].geometry = { 1512, 0, 2560, 1440 };
    provider.displays[1].availableGeometry = { 1512, 0, 2560, 1400 };
    EXPECT_EQ(lock.resolveScreen(), provider.displays[1]);
}

TEST_F(RecorderScreenLockTest, WithNoDisplayNothingIsLockedAndTheNextCallTriesAgain)
{
    provider.displays.clear();
    // A failed attempt must leave no lock behind, or the display that appears below would not be
    // picked up.
    EXPECT_EQ(nameOf(lock.resolveScreen()), "none");
    EXPECT_EQ(nameOf(lock.lockedScreen()), "none");

    provider.displays = { kLaptop };
    EXPECT_EQ(nameOf(lock.resolveScreen()), "eDP-1");
}

TEST_F(RecorderScreenLockTest, ThePrimaryDisplayPickedForAnEmptyListIsLocked)
{
    provider.displays.clear();
    provider.primary = kExternal;
    EXPECT_EQ(nameOf(lock.resolveScreen()), "HDMI-1");
    // The lock reports this display even though the provider's list is still empty.
    EXPECT_EQ(nameOf(lock.lockedScreen()), "HDMI-1");
}

TEST_F(RecorderScreenLockTest, DisconnectingTheLockedDisplayMidTakeMovesTheTakeToThePointersDisplay)
{
    provider.pointer = { 2000, 500 };
    lock.resolveScreen();

    // Another display going leaves the lock alone.
    provider.removeScreen(QStringLiteral("DP-2"));
    // The name DP-2 matches neither display, so the removal must be compared with the locked name
    // before anything is let go.
    EXPECT_EQ(nameOf(lock.lockedScreen()), "HDMI-1");

    // The lock goes with the removal itself, before the next resolveScreen().
    provider.removeScreen(QStringLiteral("HDMI-1"));
    EXPECT_EQ(nameOf(lock.lockedScreen()), "none");
    // The pointer is left where the display was: the nearest remaining display takes the overlay.
    EXPECT_EQ(nameOf(lock.resolveScreen()), "eDP-1");
    EXPECT_EQ(nameOf(lock.lockedScreen()), "eDP-1");
}

TEST_F(RecorderScreenLockTest, ALockedDisplayMissingFromTheListIsNotUsedEvenBeforeItsRemovalIsSignalled)
{
    provider.pointer = { 2000, 500 };
    lock.resolveScreen();
    // The list is replaced directly instead of through removeScreen(), so the lock gets no notice
    // and must check its display against the list at each call.
    provider.displays = { kLaptop };
    EXPECT_EQ(nameOf(lock.screenForNewWindow()), "eDP-1");
    EXPECT_EQ(nameOf(lock.resolveScreen()), "eDP-1");
}
