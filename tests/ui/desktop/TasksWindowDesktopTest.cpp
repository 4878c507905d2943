/*
 * Shows the tasks window through ApplicationWindows on a real X display, with a real
 * CommitmentStore behind it and a controlled clock. The fixture's factory counts the windows it
 * makes, which lets the first test prove that showing, closing and showing again reuse a single
 * one. The second test puts one accepted task in the store, clicks its toggle through the X server
 * and waits for the store to report it completed. Clicks and exposure arrive asynchronously, so
 * the tests wait for their effects.
 */
#include "platform/ApplicationActivation.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/memory/CommitmentStore.h"
#include "support/NewYorkTime.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakePasteboard.h"
#include "ui/ApplicationWindows.h"
#include "ui/common/RowListView.h"
#include "ui/memory/CommitmentRowDelegate.h"
#include "ui/memory/CommitmentsWindowController.h"
#include "ui/memory/TasksListModel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>

namespace {

// A press and release of the first mouse button at `target` on the screen, through the X server.
void tasksWindowRealClick(QPoint target)
{
    // The click travels over a connection of its own, separate from Qt's, and so comes back to the
    // window as ordinary input. ASSERT_NE needs a function returning void, which is why this
    // helper reports nothing to its caller.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XTestFakeMotionEvent(display, -1, target.x(), target.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // XSync returns once the server has processed the requests, so the whole click is delivered
    // before the connection closes.
    XSync(display, False);
    XCloseDisplay(display);
}

bool tasksWindowExposed(QWidget* widget)
{
    // isVisible() is already true after show(), before the X server has put the window on screen;
    // isExposed() waits for that. The native handle may not exist yet, so it is tested before use.
    return widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
}

class TasksWindowDesktopTest : public testing::Test
{
protected:
    TestEnvironment env;
    FakePasteboard pasteboard;
    ApplicationActivation activation;
    std::unique_ptr<CommitmentStore> store;
    int windowsMade = 0;
    std::unique_ptr<ApplicationWindows> windows;

    void SetUp() override
    {
        // A failure here skips the test body but still runs TearDown(), where resetting the empty
        // pointers does nothing.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        env.clock().setTimeZone(newYorkZone());
        env.clock().setNow(newYorkTime(3, 10, 9));
        store = std::make_unique<CommitmentStore>(UserDefaults::standard(), env.clock());
        windows = std::make_unique<ApplicationWindows>(ApplicationWindows::Dependencies {
            NotificationCenter::shared(), activation, {}, {}, [this]() -> QWidget* {
                // Counts runs of the factory, not calls to show the window.
                ++windowsMade;
                return new CommitmentsWindowController({ *store, pasteboard, env.clock() });
            } });
    }
    void TearDown() override
    {
        // The windows go first because the factory hands them a reference to the store.
        windows.reset();
        store.reset();
    }

    static QPoint screenCentre() { return QGuiApplication::primaryScreen()->availableGeometry().center(); }
};

TEST_F(TasksWindowDesktopTest, ShowingTwiceGivesOneWindowCentredEachTimeAndCloseOnlyHidesIt)
{
    windows->showCommitments();
    QWidget* window = windows->commitmentsWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tasksWindowExposed(window); }));
    // Allows for rounding when centring: one pixel off in both directions adds up to 2 and passes,
    // two in one and one in the other make 3 and fail.
    EXPECT_LE((window->frameGeometry().center() - screenCentre()).manhattanLength(), 2);

    // Moved off centre so that the next check passes only if showing the window again centres it
    // anew.
    window->move(10, 10);
    windows->showCommitments();
    EXPECT_EQ(windows->commitmentsWindow(), window);
    EXPECT_LE((window->frameGeometry().center() - screenCentre()).manhattanLength(), 2);

    window->close();
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    windows->showCommitments();
    EXPECT_EQ(windows->commitmentsWindow(), window);
    EXPECT_TRUE(waitUntil([&] { return tasksWindowExposed(window); }));
    EXPECT_EQ(windowsMade, 1);
    // One activation for each of the three showCommitments() calls above, including those that
    // found the window already made.
    EXPECT_EQ(activation.activationCount(), 3);

    // "Done" closes the window in front, which only hides it.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    static_cast<CommitmentsWindowController*>(window)->page()->doneButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(windows->commitmentsWindow(), window);
}

TEST_F(TasksWindowDesktopTest, ARealClickOnARowsToggleCompletesTheTask)
{
    store->ingest(QStringLiteral("I need to call the dentist."), QUuid::createUuid(), env.clock().now(), newYorkZone());
    ASSERT_EQ(store->pendingProposals().size(), 1);
    // Ingesting the sentence yields only a proposal; accepting it makes the task that the list
    // shows.
    ASSERT_TRUE(store->acceptProposal(store->pendingProposals().first(), env.clock().now()));

    windows->showCommitments();
    auto* window = qobject_cast<CommitmentsWindowController*>(windows->commitmentsWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tasksWindowExposed(window); }));
    // All the tasks, so the row stays once done.
    window->page()->setFilter(TasksPageModel::Filter::all);
    ASSERT_EQ(window->page()->listModel().rowCount(), 1);
    RowListView* list = window->page()->list();
    // The viewport must have a visible area before the button's place is worked out and clicked.
    ASSERT_TRUE(waitUntil([&] { return list->isVisible() && !list->viewport()->visibleRegion().isEmpty(); }));
    const QModelIndex row = window->page()->listModel().index(0);
    const std::optional<RowButton> toggle = list->buttonOf(row, CommitmentRowDelegate::toggleButton);
    ASSERT_TRUE(toggle);
    // The button's rectangle is in viewport coordinates, while the X server needs a point on the
    // screen.
    tasksWindowRealClick(list->viewport()->mapToGlobal(toggle->rect.center()));

    // The click has to come back through Qt's event loop before the store changes, so the status
    // is polled.
    ASSERT_TRUE(waitUntil([&] { return store->commitments().first().status == CommitmentStatus::completed; }));
    // The row clicked is the list's selected one.
    EXPECT_TRUE(list->selectionModel()->isSelected(window->page()->listModel().index(0)));
    // Taken after the store has changed, so the kept picture dates from after the click.
    const QImage image = window->grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("tasks-window-on-x11")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}

} // namespace
