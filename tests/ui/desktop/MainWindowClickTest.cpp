/*
 * Clicks a page row of the dashboard's sidebar through the X server and checks that the selected
 * view, the row's mark and the shown page all follow. The pointer events are sent over a
 * connection opened just for them, so they reach the view as input from the server, not as direct
 * calls. Each effect is therefore waited for before the next step relies on it.
 */
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/settings/AppState.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakeRecognitionEngines.h"
#include "ui/common/PlaceholderPage.h"
#include "ui/main/DetailView.h"
#include "ui/main/MainDashboardView.h"
#include "ui/main/ModernSidebarItem.h"
#include "ui/main/SidebarView.h"

#include <QCoreApplication>
#include <QWindow>
#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

TEST(MainWindowClickTest, ARealClickOnAPageRowShowsThatPageAndMarksTheRow)
{
    TestEnvironment env;
    NotificationCenter notifications;
    AppState appState(UserDefaults::standard(), env.clock());
    FakeModelManager models;
    FakeWhisperEngine engine;
    int toggles = 0;
    MainDashboardView view(
        { notifications, appState, &models, &engine, [&] { ++toggles; }, QStringLiteral("2.3.0"), std::nullopt });
    view.resize(900, 700);
    view.show();
    // Before the window is exposed, a click at its coordinates could land on whatever else is
    // there.
    ASSERT_TRUE(waitUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ModernSidebarItem* history = view.sidebar()->row(NavigationItem::history);
    const QPoint target = history->mapToGlobal(history->rect().center());
    XTestFakeMotionEvent(display, -1, target.x(), target.y(), CurrentTime);
    XSync(display, False);
    // Seeing the hover first shows that the pointer reached the row, so a later failure concerns
    // the click.
    EXPECT_TRUE(waitUntil([&] { return view.sidebar()->hoveredItem() == NavigationItem::history; }));
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);

    ASSERT_TRUE(waitUntil([&] { return view.selectedView() == NavigationItem::history; }));
    EXPECT_TRUE(history->isSelected());
    EXPECT_FALSE(view.sidebar()->row(NavigationItem::home)->isSelected());
    auto* page = qobject_cast<PlaceholderPage*>(view.detailView()->page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->pageName(), "History");
    // Choosing a page must not run the dictation callback.
    EXPECT_EQ(toggles, 0);
}
