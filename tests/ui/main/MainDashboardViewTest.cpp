/*
 * Drives a complete main window over fakes and scratch storage, and checks the selected page, the
 * sidebar and the loading toast together. Each test starts from a freshly opened view and acts on
 * it by a posted notification, a click, a synthetic event or a change in a collaborator the view
 * watches. Navigation replaces the page widget, so tests ask for the current page again after it
 * and flush deferred deletions before expecting the old one gone. Tests that need real page
 * content register shared managers before opening that page and unregister them at the end.
 */
#include "ui/main/MainDashboardView.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/audio/AudioPlayerManager.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/memory/CommitmentStore.h"
#include "services/recognition/PackageWhisperEngine.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/records/UsageAnalytics.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/HistoryItems.h"
#include "support/QtPrinters.h"
#include "support/ScopedPalette.h"
#include "support/ShortcutOnFakes.h"
#include "support/TestEnvironment.h"
#include "support/ToolTips.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeAudioPlayer.h"
#include "support/fakes/FakeEventTap.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeRecognitionEngines.h"
#include "support/fakes/FakeSystemInfo.h"
#include "support/fakes/FakeWhisperPackage.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/PlaceholderPage.h"
#include "ui/common/ViewStyle.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryView.h"
#include "ui/main/DetailView.h"
#include "ui/main/ModelLoadingToast.h"
#include "ui/main/ModernSidebarItem.h"
#include "ui/main/SidebarView.h"
#include "ui/main/home/HomeContentView.h"
#include "ui/memory/CommitmentsView.h"
#include "ui/memory/TasksListModel.h"
#include "ui/settings/SettingsContentView.h"
#include "ui/settings/SettingsView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Holds the collaborators and one open window for each test. The tests change the collaborators
// directly and expect the window to follow, without handing it anything again.
class MainDashboardViewTest : public testing::Test
{
protected:
    // The members are all built before this body runs, so the view can take references to them. A
    // test that needs another size or engine calls open() again.
    MainDashboardViewTest() { open(); }

    // Replaces the view. The new one is constructed before the assignment destroys the old one, so
    // for a moment both exist on the same collaborators. A null `whisper` selects the fixture's
    // fake engine.
    void open(QSize size = QSize(900, 600), WhisperEngine* whisper = nullptr)
    {
        // The callback only counts, so a Quick Record click does not change the recording state by
        // itself. The version string comes back in the sidebar as "Version 2.3.0".
        view = std::make_unique<MainDashboardView>(MainDashboardView::Dependencies { notifications, appState, &models,
            whisper ? whisper : &engine, [this] { ++toggles; }, QStringLiteral("2.3.0"),
            HomeContentView::Dependencies { analytics, history, appState, shortcut.manager, pasteboard, systemInfo,
                env.clock(), AppSettings::shared() } });
        view->resize(size);
        view->show();
        // Lets the pending show and layout events run, so that a test can read geometry straight
        // away.
        QCoreApplication::processEvents();
    }

    // Takes the whole map rather than a page name, so that tests can also send wrong keys, wrong
    // types or nothing. Callers read the selection right after it, which relies on the view
    // handling the post before it returns.
    void navigate(const QVariantMap& userInfo)
    {
        notifications.post(NavigationTargets::kNavigateDashboardToItem, userInfo);
    }

    // Looked up at each call because navigation swaps the widget. A test that keeps the result
    // across a navigation holds it in a QPointer.
    QWidget* page() const { return view->detailView()->page(); }
    // Home is recognised by its widget type and the placeholder pages by the name they carry. A
    // page that is neither, such as Settings, gives an empty string and has to be checked by its
    // type.
    QString pageName() const
    {
        if (qobject_cast<HomeContentView*>(page()))
            return NavigationTargets::rawValue(NavigationItem::home);
        auto* placeholder = qobject_cast<PlaceholderPage*>(page());
        return placeholder ? placeholder->pageName() : QString();
    }
    ModernSidebarItem* row(NavigationItem item) const { return view->sidebar()->row(item); }

    // Every row but `item`'s is unmarked.
    void expectOnlyRowSelected(NavigationItem item)
    {
        // The loop includes `item` itself, so it fails both when a second row is marked and when
        // the expected one is not.
        for (NavigationItem other : NavigationTargets::allNavigationItems())
            EXPECT_EQ(row(other)->isSelected(), other == item) << NavigationTargets::rawValue(other).toStdString();
        EXPECT_TRUE(row(item)->targetStyle().showsSelectionBar);
    }

    // Stores a picture of the widget and fails if it could not be kept or came out blank. The name
    // should differ between calls, as it identifies the picture.
    void keep(QWidget* widget, const QString& name)
    {
        // Pending layout and style changes are applied first, otherwise the picture could show the
        // state before the test's last step.
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image)) << name.toStdString();
    }

    // Declaration order matters here: later members take the clock, paths and other objects from
    // earlier ones, and destruction runs in reverse.
    TestEnvironment env;
    NotificationCenter notifications;
    AppState appState { UserDefaults::standard(), env.clock() };
    FakeModelManager models;
    FakeWhisperEngine engine;
    TranscriptionHistoryStore history { { UserDefaults::standard(), env.path("data/Recordings"), {} } };
    UsageAnalytics analytics { UserDefaults::standard(), env.clock() };
    ShortcutOnFakes shortcut;
    FakePasteboard pasteboard;
    FakeSystemInfo systemInfo;
    int toggles = 0;
    // Declared last so that it is destroyed first, while the collaborators it refers to still
    // exist.
    std::unique_ptr<MainDashboardView> view;
};

} // namespace

TEST_F(MainDashboardViewTest, StartsOnHomeBesideAFixedWidthSidebar)
{
    EXPECT_EQ(view->selectedView(), NavigationItem::home);
    EXPECT_EQ(pageName(), "Home");
    expectOnlyRowSelected(NavigationItem::home);
    EXPECT_FALSE(view->sidebar()->hoveredItem().has_value());
    EXPECT_EQ(view->sidebar()->width(), MainDashboardView::kSidebarWidth);
    view->resize(1400, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->sidebar()->width(), MainDashboardView::kSidebarWidth);
    // The page area must take up the width the sidebar leaves, with less than 10 pixels lost
    // between them.
    EXPECT_GT(view->detailView()->width(), 1400 - MainDashboardView::kSidebarWidth - 10);
    EXPECT_EQ(page()->size(), view->detailView()->size());
}

TEST_F(MainDashboardViewTest, NotificationShowsOnlyAnExactPageNameAndMarksItsRow)
{
    // The cases share one view and run in order. The first moves it from Home to Help, and the
    // malformed requests after it must leave Help in place; starting there means that a wrongly
    // accepted "HOME" or list holding "Home" would show as a change.
    const struct
    {
        const char* what;
        QVariantMap userInfo;
        NavigationItem shown;
    } cases[] = {
        { "Help", { { "item", "Help" } }, NavigationItem::help },
        { "the case name", { { "item", "helpFeedback" } }, NavigationItem::help },
        { "lower case", { { "item", "history" } }, NavigationItem::help },
        { "upper case", { { "item", "HOME" } }, NavigationItem::help },
        { "a number", { { "item", 5 } }, NavigationItem::help },
        { "a list holding a name", { { "item", QStringList { "Home" } } }, NavigationItem::help },
        { "another key", { { "page", "Home" } }, NavigationItem::help },
        { "no user info", {}, NavigationItem::help },
        { "Settings", { { "item", "Settings" } }, NavigationItem::settings },
        { "Tasks", { { "item", "Tasks" } }, NavigationItem::tasks },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        navigate(c.userInfo);
        EXPECT_EQ(view->selectedView(), c.shown);
        // The window and its page area each report a selection, and the two must not drift apart.
        EXPECT_EQ(view->detailView()->selectedView(), c.shown);
        expectOnlyRowSelected(c.shown);
        // Settings has a real page here instead of a placeholder, so pageName() would be empty for
        // it.
        if (c.shown == NavigationItem::settings)
            EXPECT_NE(qobject_cast<SettingsContentView*>(page()), nullptr);
        else
            EXPECT_EQ(pageName(), NavigationTargets::rawValue(c.shown));
    }
}

// A page may ask for another page from its own click (the home page's links do): it is still
// there while its click ends, and goes afterwards.
TEST_F(MainDashboardViewTest, APageThatAsksForAnotherFromItsOwnClickOutlivesTheClick)
{
    // The QPointer turns null when the page is deleted, which lets the test see the deletion
    // without touching freed memory.
    QPointer<QWidget> home = page();
    // The button is a child of the home page. Deleting that page at once during navigation would
    // destroy the button while it is still emitting clicked().
    auto* link = new QPushButton(QStringLiteral("History"), home);
    QObject::connect(link, &QPushButton::clicked, [this] { navigate({ { "item", "History" } }); });
    link->click();
    EXPECT_EQ(pageName(), "History");
    // No event loop runs around the test body, so objects passed to deleteLater() are deleted by
    // sending those events explicitly. The null receiver means the events of all objects in this
    // thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(home.isNull());
}

TEST_F(MainDashboardViewTest, TheShownPageStaysAsItIsAndALeftPageComesBackAfresh)
{
    row(NavigationItem::history)->click();
    EXPECT_EQ(pageName(), "History");
    expectOnlyRowSelected(NavigationItem::history);
    QPointer<QWidget> history = page();
    // State the page holds itself, as a typed search would be.
    history->setProperty("typed", QStringLiteral("meeting"));

    // Asking for the page already shown, by notification or by its row, must keep the same widget,
    // or whatever the user had typed there would be lost.
    navigate({ { "item", "History" } });
    row(NavigationItem::history)->click();
    EXPECT_EQ(page(), history.data());

    row(NavigationItem::home)->click();
    // Right after leaving, the old page may still exist or be gone already, but it must not be
    // visible. The null check guards the call for the second case.
    EXPECT_FALSE(history && history->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(history.isNull());
    row(NavigationItem::history)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pageName(), "History");
    // The missing property shows that this is a new page. Comparing addresses would not, since a
    // new widget can be allocated where the deleted one was.
    EXPECT_FALSE(page()->property("typed").isValid());
    // Only the selected page is in the page area, also while the old one fades out.
    EXPECT_EQ(view->detailView()->findChildren<PlaceholderPage*>(Qt::FindDirectChildrenOnly).size(), 1);
}

// With no view open the request has no one to act on it, and the next view must start on Home
// instead of replaying it. Posting after the reset also exercises the centre once the view's
// subscription should have ended.
TEST_F(MainDashboardViewTest, ARequestAfterTheViewIsGoneIsNotKept)
{
    view.reset();
    navigate({ { "item", "Share" } });
    open();
    EXPECT_EQ(view->selectedView(), NavigationItem::home);
}

TEST_F(MainDashboardViewTest, RowsFollowThePointerAndTheKeyboard)
{
    ModernSidebarItem* tasks = row(NavigationItem::tasks);
    // The three points are the local, scene and global positions. The rows are expected to react
    // to the event's arrival, so the same object serves for both rows below.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(tasks, &enter);
    EXPECT_EQ(view->sidebar()->hoveredItem(), NavigationItem::tasks);
    EXPECT_TRUE(tasks->isHovered());
    EXPECT_DOUBLE_EQ(tasks->targetStyle().scale, 1.02);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(tasks, &leave);
    EXPECT_FALSE(view->sidebar()->hoveredItem().has_value());
    EXPECT_DOUBLE_EQ(tasks->targetStyle().scale, 1.0);

    // The selected row is not enlarged under the pointer.
    QCoreApplication::sendEvent(row(NavigationItem::home), &enter);
    EXPECT_DOUBLE_EQ(row(NavigationItem::home)->targetStyle().scale, 1.0);

    // Each key gets its own target, Space the Notes row and Return the Share row, so each pass
    // needs a real change of page and cannot succeed on the result of the one before.
    for (int key : { int(Qt::Key_Space), int(Qt::Key_Return) }) {
        SCOPED_TRACE(key);
        ModernSidebarItem* target = key == Qt::Key_Space ? row(NavigationItem::notes) : row(NavigationItem::share);
        // Tests the bit by itself, because a focus policy may combine Tab with click focus.
        EXPECT_NE(target->focusPolicy() & Qt::TabFocus, 0);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // The release is sent as well, since Qt buttons act on Space when the key comes up.
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
        // Waits instead of reading at once, which allows a row to act on the key after a short
        // delay.
        ASSERT_TRUE(waitUntil([&] { return view->selectedView() == target->item(); }));
        expectOnlyRowSelected(target->item());
    }
}

TEST_F(MainDashboardViewTest, QuickRecordTogglesOnceAndFollowsTheRecordingState)
{
    QuickRecordButton* button = view->sidebar()->quickRecordButton();
    EXPECT_EQ(button->text(), "Quick Record");
    button->click();
    EXPECT_EQ(toggles, 1);

    // Set by hand because the callback only counts. The button's look must come from the recording
    // state, not from its own clicks.
    appState.setRecordingState(RecordingState::recording());
    EXPECT_EQ(button->text(), "Stop");
    EXPECT_EQ(button->symbol(), "stop.circle.fill");
    EXPECT_EQ(button->background(), ViewStyle::recordingRed());
    keep(view->sidebar(), QStringLiteral("main-window-sidebar-recording"));
    // The same callback serves both starting and stopping, so the count goes from 1 to 2.
    button->click();
    EXPECT_EQ(toggles, 2);

    // An error ends the recording look too: the button offers to start again instead of staying on
    // "Stop".
    appState.setRecordingState(RecordingState::error(QStringLiteral("No microphone")));
    EXPECT_EQ(button->text(), "Quick Record");
    EXPECT_EQ(button->symbol(), "mic.circle.fill");
}

TEST_F(MainDashboardViewTest, ModelLineFollowsTheCurrentModelOnOneLine)
{
    SidebarView* sidebar = view->sidebar();
    EXPECT_EQ(sidebar->modelLineText(), "System Speech");
    EXPECT_EQ(sidebar->modelLineSymbol(), "apple.logo");

    const QString longName = QStringLiteral("Whisper Large v3 Turbo, quantized for this computer's processor, English");
    models.setCurrentModel(menuModel(QStringLiteral("large-v3-turbo"), longName, ModelCategory::local));
    // The text accessor gives the full name even though the label elides it on screen, as the
    // checks below confirm.
    EXPECT_EQ(sidebar->modelLineText(), longName);
    EXPECT_EQ(sidebar->modelLineSymbol(), "cpu");
    auto* line = sidebar->findChild<ElidedLabel*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->maximumLines(), 1);
    EXPECT_TRUE(line->isElided());
    keep(sidebar, QStringLiteral("main-window-sidebar-long-model"));

    // A name that looks like markup is shown as written, in the line and in its tooltip.
    for (const QString& name :
        { QStringLiteral("<b>Large</b> & <i>fast</i>"), QStringLiteral("<img src=\"x.png\">") }) {
        // Qt labels and tooltips detect rich text by themselves, so a name with tags would be
        // rendered as markup unless the view prevents it.
        models.setCurrentModel(menuModel(QStringLiteral("custom"), name, ModelCategory::local));
        EXPECT_EQ(sidebar->modelLineText(), name);
        EXPECT_EQ(shownToolTip(line->toolTip()), name);
    }
}

TEST_F(MainDashboardViewTest, ToastFloatsAboveTheBottomOnlyWhileTheEngineLoads)
{
    ModelLoadingToast* toast = view->toast();
    // Progress without a loading state must not bring up the toast.
    engine.publishLoadingProgress(0.6);
    EXPECT_FALSE(toast->isVisible());

    view->resize(1400, 800);
    // Puts progress back to zero before loading starts, so the percentage seen first is "0%" and
    // not the 60 published above.
    engine.publishLoadingProgress(0.0);
    engine.publishLoading(true, QStringLiteral("Preparing..."));
    ASSERT_TRUE(waitUntil([&] {
        // In a window 800 high the last pixel row is 799, and QRect's bottom is its last row
        // inside. A gap of 20 therefore puts the card's bottom at 779. The wait covers the time
        // the toast needs to get there.
        return toast->isVisible() && toast->mapTo(view.get(), toast->cardRect().bottomLeft()).y() == 800 - 1 - 20;
    }));
    EXPECT_EQ(toast->stage(), "Preparing...");
    EXPECT_EQ(toast->percentText(), "0%");
    EXPECT_LE(toast->cardRect().width(), ModelLoadingToast::kMaximumWidth);
    EXPECT_EQ(toast->geometry().center().x(), view->rect().center().x());
    keep(toast, QStringLiteral("main-window-loading-toast"));

    // Followed live while shown; the card never grows past its width, whatever the stage says.
    engine.publishLoading(
        true, QStringLiteral("Compiling the model for this computer's processor, then warming it up"));
    engine.publishLoadingProgress(0.999);
    // The percentage is cut off, not rounded: 0.999 gives "99%", so "100%" appears only once
    // loading has really reached 1.0.
    EXPECT_EQ(toast->percentText(), "99%");
    EXPECT_EQ(toast->cardRect().width(), ModelLoadingToast::kMaximumWidth);
    engine.publishLoadingProgress(1.0);
    EXPECT_EQ(toast->percentText(), "100%");
    // The drawn progress may trail the published value, so the picture is taken once it has caught
    // up.
    ASSERT_TRUE(waitUntil([&] { return toast->shownProgress() == 1.0; }));
    keep(view.get(), QStringLiteral("main-window-with-loading-toast"));

    engine.publishLoading(false);
    ASSERT_TRUE(waitUntil([&] { return !toast->isVisible(); }));
}

// Runs a real engine over a fake package, so stages and percentages come from the engine's own
// reporting instead of being published by the test.
TEST_F(MainDashboardViewTest, ToastFollowsARealLoadAndLeavesWhenItFails)
{
    FakeWhisperPackage package;
    PackageWhisperEngine whisper({ package, env.clock(), AppSettings::shared(), notifications,
        [this] { return &models; }, [] { return nullptr; }, [] { return false; },
        [](QList<float>) -> QCoro::Task<Expected<QList<SpeechSpan>, FluidVADError>> { co_return QList<SpeechSpan>(); },
        [](const QString& text) { return text; }, env.path(QStringLiteral("WhisperModels")) });
    // The view from the constructor watches the fake engine, so it is replaced by one that watches
    // this engine.
    open(QSize(900, 600), &whisper);
    ModelLoadingToast* toast = view->toast();
    AIModel model;
    model.id = QStringLiteral("whisper-base");
    model.name = QStringLiteral("Base");
    model.backend = AIModelBackend::whisper;
    // The model's folder is created empty; the fake package decides how the load ends.
    const QString folder = env.path(QStringLiteral("WhisperModels/base"));
    QDir().mkpath(folder);
    model.localPath = QUrl::fromLocalFile(folder);

    package.loadGate.closed = true;
    package.loadFailure = Error(QStringLiteral("bad model file"));
    bool answered = false;
    // The callback records only that an answer came. The load stays unfinished while the gate is
    // closed, which gives the test time to look at the toast.
    whisper.loadModel(model, [&answered](const Expected<void, WhisperEngine::WhisperError>&) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return toast->isVisible() && toast->stage() == "Loading model files..."; }));
    EXPECT_EQ(toast->percentText(), "30%");
    // The engine's ticker moves the load on while the package works; the notice follows it.
    env.clock().advance(10000);
    // The package is still held at the gate, so the rise from 30% to 42% comes from the clock
    // alone.
    EXPECT_EQ(toast->stage(), whisper.loadingStage());
    EXPECT_EQ(toast->percentText(), "42%");

    package.loadGate.open();
    // Opening the gate lets the prepared failure through. The toast has to leave after a failed
    // load just as after a successful one.
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_FALSE(whisper.isLoading());
    ASSERT_TRUE(waitUntil([&] { return !toast->isVisible(); }));
}

TEST_F(MainDashboardViewTest, SettingsPageFitsBesideTheSidebarInTheSmallestWindow)
{
    // Uses the 900 by 600 window the fixture opens with.
    navigate({ { "item", "Settings" } });
    auto* settings = page()->findChild<SettingsView*>();
    ASSERT_NE(settings, nullptr);
    QCoreApplication::processEvents();
    // Its right edge, where the content pane's scroll bar runs, is inside the window.
    EXPECT_LE(settings->mapTo(view.get(), QPoint(settings->width(), 0)).x(), view->width());
    // Nested scroll areas are checked as well, because one can stick out of the window even when
    // the settings view itself fits. The mapped point lies just past the area's last column, so
    // being equal to the window's width still fits.
    for (QScrollArea* area : settings->findChildren<QScrollArea*>())
        EXPECT_LE(area->mapTo(view.get(), QPoint(area->width(), 0)).x(), view->width());
}

TEST_F(MainDashboardViewTest, SecondaryLinesFollowAThemeChange)
{
    // The palette changes after the view was built, so the labels must recompute their colours
    // instead of keeping those from construction.
    const ScopedPalette dark(ScopedPalette::dark());
    QCoreApplication::processEvents();

    const QColor secondary = ViewStyle::secondaryLabel(view->sidebar()->palette());
    EXPECT_EQ(secondary, ViewStyle::withAlpha(QColor(235, 235, 235), 0.55));
    QStringList lines;
    for (QLabel* label : view->sidebar()->findChildren<QLabel*>()) {
        // Empty labels show no text, and the application's title is not a secondary line, so
        // neither is held to the secondary colour.
        if (label->text().isEmpty() || label->text() == "Sayloren")
            continue;
        lines << label->text();
        EXPECT_EQ(label->palette().color(label->foregroundRole()), secondary) << label->text().toStdString();
    }
    // Comparing the complete list keeps the loop honest: if a label vanished or the search found
    // none, the colour checks alone would still pass.
    EXPECT_EQ(lines, QStringList({ "AI Voice Dictation", "Ready to transcribe", "NAVIGATION", "Version 2.3.0" }));
    // The model line is not among the labels collected above, so its colour is checked separately.
    auto* modelLine = view->sidebar()->findChild<ElidedLabel*>();
    ASSERT_NE(modelLine, nullptr);
    EXPECT_EQ(modelLine->palette().color(QPalette::WindowText), secondary);
    keep(view->sidebar(), QStringLiteral("main-window-sidebar-dark"));
}

TEST_F(MainDashboardViewTest, EveryPageDrawsInThePageArea)
{
    // Goes through the full list of items, so a newly added page is drawn here without a change to
    // the test. Each page is kept twice, once within the window and once alone.
    for (NavigationItem item : NavigationTargets::allNavigationItems()) {
        const QString name = NavigationTargets::rawValue(item);
        SCOPED_TRACE(name.toStdString());
        navigate({ { "item", name } });
        keep(view.get(), QStringLiteral("main-window-") + name.toLower());
        keep(page(), QStringLiteral("main-window-page-") + name.toLower());
    }
}

TEST_F(MainDashboardViewTest, TheHistoryPageListsTheRegisteredHistoryAfresh)
{
    AudioPlayerManager player(
        { [](const QString&, QString*) { return std::make_unique<FakeAudioPlayer>(); }, &env.clock() });
    // Registered before the row is clicked, because the page looks for the shared history when it
    // is built. Without it the other tests get a placeholder.
    TranscriptionHistoryManager::setShared(&history);
    AudioPlayerManager::setShared(&player);
    // The other tests see the placeholder again, however this one ends.
    const auto unregister = qScopeGuard([] {
        // The guard also runs when an ASSERT returns early. It is declared after `player`, so the
        // shared pointer is cleared before the player is destroyed.
        TranscriptionHistoryManager::setShared(nullptr);
        AudioPlayerManager::setShared(nullptr);
    });
    // Given with the newest first, the order in which the list is expected to show them.
    history.setTranscriptions({ historyItemAt(QDateTime::currentDateTime(), QStringLiteral("Newest")),
        historyItemAt(QDateTime::currentDateTime().addSecs(-5), QStringLiteral("Older")) });

    row(NavigationItem::history)->click();
    auto* shown = qobject_cast<HistoryView*>(page());
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->listModel().rowCount(), 2);
    EXPECT_EQ(shown->listModel().itemAt(0).text, "Newest");
    keep(page(), QStringLiteral("main-window-page-history-listed"));
}

TEST_F(MainDashboardViewTest, TheTasksPageShowsTheRegisteredStoreWithoutItsCloseButton)
{
    CommitmentStore tasks(UserDefaults::standard(), env.clock());
    CommitmentMemoryManager::setShared(&tasks);
    // Clears the shared pointer before `tasks` goes out of scope, also after a failed ASSERT, so
    // later tests do not reach a destroyed store.
    const auto unregister = qScopeGuard([] { CommitmentMemoryManager::setShared(nullptr); });
    tasks.ingest(
        QStringLiteral("I need to call the dentist."), QUuid::createUuid(), env.clock().now(), env.clock().timeZone());
    // Ingested text only yields a proposal, and accepting it makes it a task the page lists.
    // `value(0)` gives a default item for an empty list, where indexing would be out of range.
    ASSERT_TRUE(tasks.acceptProposal(tasks.pendingProposals().value(0), env.clock().now()));

    row(NavigationItem::tasks)->click();
    auto* shown = qobject_cast<CommitmentsView*>(page());
    ASSERT_NE(shown, nullptr);
    // As a page in the window it has nothing to close, so it comes without the button and without
    // a background of its own.
    EXPECT_EQ(shown->doneButton(), nullptr);
    EXPECT_EQ(shown->background(), nullptr);
    ASSERT_EQ(shown->listModel().rowCount(), 1);
    keep(page(), QStringLiteral("main-window-page-tasks-listed"));
}
