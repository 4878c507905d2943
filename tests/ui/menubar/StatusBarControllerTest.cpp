/*
 * Drives the tray icon and its menu through fake services and checks what the user would see or
 * set off. State flows in through appState, the fakes or updateIcon(), and comes out as
 * presentation(), the tray tooltip and the menu's actions. Menu items are a snapshot:
 * rebuildMenuItems(), popUpMenu() or a tab change makes them anew, so tests that set up data do so
 * first and look items up by text afterwards. Animation follows the environment's clock, while tab
 * changes need a turn of the event loop.
 */
#include "ui/menubar/StatusBarController.h"

#include "platform/UserDefaults.h"
#include "services/memory/CommitmentStore.h"
#include "services/updates/UpdateManager.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "ui/menubar/MenuCardRecentTab.h"
#include "ui/menubar/MenuServicesFixture.h"
#include "ui/menubar/SaylorenMenuCardItem.h"
#include "ui/menubar/SaylorenMenuCardView.h"
#include "ui/menubar/StatusTrayIcon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using Kind = MenuBarIconRenderer::VisualState::Kind;

namespace {

// Gives each dictation a fresh id, so two with the same text still count as different entries.
TranscriptionHistoryItem dictation(const QString& text)
{
    TranscriptionHistoryItem item;
    item.id = QUuid::createUuid();
    item.text = text;
    return item;
}

} // namespace

// Every test starts with a controller built from the fakes of MenuServicesFixture. It is made in
// the constructor body, when noTray already exists, because building it sets off the warning that
// noTray expects.
class StatusBarControllerTest : public testing::Test, public MenuServicesFixture
{
protected:
    StatusBarControllerTest()
        : noTray("No system tray is available")
    {
        controller = std::make_unique<StatusBarController>(dependencies());
    }
    ~StatusBarControllerTest() override
    {
        // An open menu is closed while the controller that owns it and the fakes behind it still
        // exist.
        if (controller)
            controller->rootMenu()->close();
    }

    QMenu* menu() const { return controller->rootMenu(); }
    // The item of `menu` whose text reads `text` (with '&' as the menu shows it).
    static QAction* item(QMenu* menu, const QString& text)
    {
        // Compares the whole text, so a literal ampersand must be written as "&&" in the argument.
        // The first match wins; null means there is no such item.
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    QMenu* submenu(const QString& text) const
    {
        // Null when the title is not found or its item has no submenu. item() dereferences the
        // menu it gets, so a title passed on to it must match exactly.
        QAction* action = item(menu(), text);
        return action ? action->menu() : nullptr;
    }
    QStringList menuTexts() const
    {
        QStringList texts;
        // Separators become "---". The card's item has an empty text, so a full list starts with
        // "" and "---".
        for (QAction* action : menu()->actions())
            texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
        return texts;
    }

    // The offscreen platform has no status area.
    ExpectQtWarning noTray;
    // Declared after noTray and held by the derived class, so it is destroyed before the warning
    // check and before the fakes it was built from.
    std::unique_ptr<StatusBarController> controller;
};

TEST_F(StatusBarControllerTest, IconTooltipAndTitleFollowTheRecordingState)
{
    // 75 seconds give the title " 1:15": one minute and 15 seconds, with a space that sets it off
    // from the icon. It is published before the state changes, so the title is right as soon as
    // recording begins.
    audio.publishRecordingDuration(75);
    struct Case
    {
        RecordingState state;
        Kind kind;
        QString toolTip;
        QString title;
        bool animates;
    };
    // Idle comes last so that the loop also proves the way back: the error tooltip gives way to
    // "Ready" and the title stays empty.
    const Case cases[] = {
        { RecordingState::recording(), Kind::recording, "Sayloren — Recording...", " 1:15", true },
        { RecordingState::processing(), Kind::processing, "Sayloren — Processing...", "", true },
        { RecordingState::loadingModel("Whisper Base"), Kind::loading, "Sayloren — Loading Whisper Base...", "", true },
        { RecordingState::error("No microphone"), Kind::error, "Sayloren — Error: No microphone", "", false },
        { RecordingState::idle(), Kind::idle, "Sayloren — Ready", "", false },
    };
    EXPECT_EQ(controller->trayIcon()->toolTip(), "Sayloren — Ready");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toolTip.toStdString());
        // The controller is not called here. It has to notice the change of appState by itself
        // before the checks run.
        appState.setRecordingState(c.state);
        EXPECT_EQ(controller->presentation().visualState.kind, c.kind);
        EXPECT_EQ(controller->trayIcon()->toolTip(), c.toolTip);
        EXPECT_EQ(controller->presentation().title, c.title);
        EXPECT_EQ(controller->isAnimating(), c.animates);
        EXPECT_FALSE(controller->trayIcon()->icon().isNull());
    }
}

TEST_F(StatusBarControllerTest, TheIconShowsTheLiveLevelLoadAndDownloadProgress)
{
    using VisualState = MenuBarIconRenderer::VisualState;
    // Neither engine has reported progress yet, so the value is lifted to the floor of 0.15 and
    // the ring is never shown empty while a model loads.
    controller->updateIcon(RecordingState::loadingModel("Parakeet"));
    EXPECT_EQ(controller->presentation().visualState, VisualState::loading(0.15)) << "at least 0.15";
    parakeet.setLoadingProgress(0.4);
    whisper.publishLoadingProgress(0.6);
    // The larger value counts, whichever model is named: with 0.4 from one engine and 0.6 from the
    // other, the icon shows 0.6, although the name given is Parakeet.
    controller->updateIcon(RecordingState::loadingModel("Parakeet"));
    EXPECT_EQ(controller->presentation().visualState, VisualState::loading(0.6)) << "the engine further on";

    audio.publishAudioLevel(0.3f);
    controller->updateIcon(RecordingState::recording());
    EXPECT_EQ(controller->presentation().visualState, VisualState::recording(0.3f));

    // A download while idle redraws at each change, its progress passed unchanged.
    appState.setRecordingState(RecordingState::idle());
    models.setDownloadState(true, 0.02);
    // 0.02 stays 0.02: the floor of 0.15 that holds for loading a model does not apply to a
    // download. The kind is loading all the same, though the recording state is idle.
    EXPECT_EQ(controller->presentation().visualState, VisualState::loading(0.02));
    models.setDownloadState(false, 0);
    EXPECT_EQ(controller->presentation().visualState, VisualState::idle());
}

TEST_F(StatusBarControllerTest, AnimationRunsTwelveTimesASecondAndItsPhaseCarriesIntoProcessing)
{
    // Other parts may already have timers waiting on this clock, so the test compares against this
    // count and not against zero.
    const int before = env.clock().pendingCount();
    appState.setRecordingState(RecordingState::recording());
    // A second update while the animation already runs. Starting another timer here would make the
    // phase advance twice per interval.
    controller->updateIcon(RecordingState::recording());
    EXPECT_EQ(env.clock().pendingCount(), before + 1) << "one timer, however often it starts";

    env.clock().advance(StatusBarController::kAnimationIntervalMs * 3);
    // Each tick adds 0.45 to the phase, so three intervals give 1.35.
    EXPECT_DOUBLE_EQ(controller->animationPhase(), 3 * 0.45);

    appState.setRecordingState(RecordingState::processing());
    // The phase is not reset between two animated states: processing begins at 1.35, and the next
    // tick takes it to 1.8. A reset would make the icon jump.
    EXPECT_EQ(controller->presentation().visualState, MenuBarIconRenderer::VisualState::processing(3 * 0.45));
    env.clock().advance(StatusBarController::kAnimationIntervalMs);
    EXPECT_EQ(controller->presentation().visualState, MenuBarIconRenderer::VisualState::processing(4 * 0.45));

    appState.setRecordingState(RecordingState::error("Failed"));
    EXPECT_FALSE(controller->isAnimating());
    // A state without animation sets the phase back to 0 and gives the timer back, so an idle
    // application is not woken again and again.
    EXPECT_EQ(controller->animationPhase(), 0);
    EXPECT_EQ(env.clock().pendingCount(), before);
}

TEST_F(StatusBarControllerTest, APaletteChangeRedrawsTheIconInTheNewTextColour)
{
    // The palette belongs to the whole application, so it is kept here and put back before the
    // checks. Later tests would otherwise draw in red.
    const QPalette original = QApplication::palette();
    const QImage before = controller->iconImage();
    QPalette red = original;
    // All three text roles turn red, so the outcome does not depend on which of them the icon is
    // drawn with.
    red.setColor(QPalette::WindowText, Qt::red);
    red.setColor(QPalette::Text, Qt::red);
    red.setColor(QPalette::ButtonText, Qt::red);
    QApplication::setPalette(red);
    // What Qt announces with a new palette inside a running event loop, which the tests do not run.
    QEvent changed(QEvent::ApplicationPaletteChange);
    // sendEvent() delivers at once, so the icon has been redrawn when the next line reads it.
    QCoreApplication::sendEvent(qApp, &changed);
    const QImage after = controller->iconImage();
    QApplication::setPalette(original);

    EXPECT_NE(after, before);
    // Looks at nearly opaque pixels with a strong red part and asks for little green and blue.
    // White does not pass: its red is 255, but so is its green.
    bool reddish = false;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (const QColor pixel = after.pixelColor(x, y); pixel.alpha() > 200 && pixel.red() > 200)
                reddish = pixel.green() < 60 && pixel.blue() < 60;
    EXPECT_TRUE(reddish);
}

TEST_F(StatusBarControllerTest, AnyClickOnTheIconPopsTheMenuWithTheCardFirst)
{
    auto* card = new QLabel(QStringLiteral("card"));
    // A QPointer turns null when its widget is deleted, so it can still be read after the card has
    // been replaced.
    QPointer<QWidget> placeholder = controller->cardItem()->card();
    controller->setCardWidget(card);
    EXPECT_TRUE(placeholder.isNull()) << "the card it replaces goes";

    for (const auto reason : { QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick }) {
        SCOPED_TRACE(reason);
        // Emitting the signal stands in for a real click, which needs a status area.
        emit controller->trayIcon()->activated(reason);
        ASSERT_TRUE(menu()->isVisible());
        // value() gives null for an index past the end, so a menu that is too short fails the
        // check instead of stopping the run.
        EXPECT_EQ(menu()->actions().value(0), controller->cardItem());
        EXPECT_TRUE(menu()->actions().value(1)->isSeparator());
        EXPECT_EQ(controller->cardItem()->card(), card);
        EXPECT_TRUE(card->isVisible());
        EXPECT_GE(menu()->width(), StatusBarController::kMenuMinimumWidth);
        // Closed again so that the next reason has to open the menu itself; a menu left open would
        // pass the visibility check without it.
        menu()->close();
    }
    // Clicks dictate no more: the card's own button does.
    EXPECT_TRUE(actions.calls.isEmpty());
}

TEST_F(StatusBarControllerTest, AClickOnTheCardLeavesTheMenuOpen)
{
    auto* card = new QLabel(QStringLiteral("card"));
    // A fixed size makes sure that the point (50, 50) used below lies on the card.
    card->setFixedSize(320, 200);
    controller->setCardWidget(card);
    controller->popUpMenu(QPoint(10, 10));
    ASSERT_TRUE(menu()->isVisible());

    const QPointF inside(50, 50);
    const QPointF global = card->mapToGlobal(inside);
    // The press lists the left button as held, the release lists none, as in a real click.
    // QApplication hands a mouse event that a widget ignores on to its parent, so a click on the
    // card can reach the menu.
    QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(card, &press);
    QApplication::sendEvent(card, &release);
    EXPECT_TRUE(menu()->isVisible()) << "the card is no item to choose";
}

TEST_F(StatusBarControllerTest, OpeningTheMenuReadsEverythingAgain)
{
    // Detection is switched off so that one language carries the check mark.
    settings().setAutoDetectLanguage(false);
    settings().setPreferredLanguage("de-DE");
    controller->rebuildMenuItems();
    EXPECT_TRUE(item(submenu("Dictation Language"), "German")->isChecked());

    // Changes while the menu is closed show at the next opening.
    settings().setPreferredLanguage("it-IT");
    history.setTranscriptions({ dictation("the newest") });
    // Still German: a changed setting leaves the built items alone until the menu is built again.
    EXPECT_TRUE(item(submenu("Dictation Language"), "German")->isChecked());
    // Forgets what the earlier rebuild asked for, so the lists below hold just what the opening
    // causes.
    audio.calls.clear();
    stats.calls.clear();

    controller->popUpMenu(QPoint(10, 10));
    ASSERT_TRUE(menu()->isVisible());
    EXPECT_TRUE(item(submenu("Dictation Language"), "Italian")->isChecked());
    EXPECT_FALSE(item(submenu("Dictation Language"), "German")->isChecked());
    EXPECT_NE(item(submenu("Recent Dictations"), "the newest"), nullptr);
    EXPECT_TRUE(audio.calls.contains("listInputDevices"));
    // Compared as a whole list: the statistics are loaded exactly once per opening, and nothing
    // else is asked of them.
    EXPECT_EQ(stats.calls, QStringList { "TranscriptionStats.loadStats" });
    EXPECT_EQ(menu()->actions().value(0), controller->cardItem()) << "the card stays first";
}

TEST_F(StatusBarControllerTest, TheTasksItemCountsTheOpenTasksOfTheStoreAsTheyChange)
{
    CommitmentStore store(UserDefaults::standard(), env.clock());
    const auto task = [](const char* title, CommitmentStatus status) {
        Commitment commitment;
        commitment.id = QUuid::createUuid();
        commitment.title = QString::fromUtf8(title);
        commitment.status = status;
        return commitment;
    };
    // Kept in a variable because its id is needed later to complete it.
    const Commitment insurance = task("renew the car insurance", CommitmentStatus::open);
    // Four tasks, of which two are open: the completed and the dismissed one do not count, so the
    // item reads (2).
    store.setCommitments({ insurance, task("call the dentist", CommitmentStatus::open),
        task("book the train", CommitmentStatus::completed), task("old idea", CommitmentStatus::dismissed) });
    StatusBarController::Dependencies withStore = dependencies();
    withStore.services.commitments = &store;
    // Replaces the fixture's controller, which had no such store. The new one is built before the
    // old one is released, so both exist for a moment.
    controller = std::make_unique<StatusBarController>(withStore);

    controller->popUpMenu(QPoint(10, 10));
    ASSERT_TRUE(menu()->isVisible());
    EXPECT_NE(item(menu(), "Tasks && Commitments (2)"), nullptr) << menuTexts().join(" | ").toStdString();
    menu()->close();

    // A task done while the menu is closed is counted off without the menu being opened again.
    store.markCompleted(insurance.id, env.clock().now());
    // No popUpMenu() before this check: the controller has to hear of the change from the store.
    // One of the two open tasks is done, which leaves (1).
    EXPECT_NE(item(menu(), "Tasks && Commitments (1)"), nullptr) << menuTexts().join(" | ").toStdString();
    store.clearAll();
    // With no open task the brackets go too, so the text is not "(0)".
    EXPECT_NE(item(menu(), "Tasks && Commitments"), nullptr) << menuTexts().join(" | ").toStdString();
}

TEST_F(StatusBarControllerTest, ChoosingAnotherTabRebuildsTheItemsBelowTheCard)
{
    const QStringList overview = menuTexts();
    // Guards the comparison at the end, which would prove little if the overview were nearly empty
    // to begin with.
    ASSERT_GT(overview.size(), 10);

    controller->menuPresentation().selectTab(SaylorenMenuCardTab::controls);
    // The tab callback is deferred, so the menu still holds the old items until this turn has run.
    QCoreApplication::processEvents();
    // What remains is the card with its empty text and the separator below it.
    EXPECT_EQ(menuTexts(), (QStringList { "", "---" }));

    // Set before the tab is chosen, because the rebuild reads the history at that moment.
    history.setTranscriptions({ dictation("one") });
    controller->menuPresentation().selectTab(SaylorenMenuCardTab::recent);
    QCoreApplication::processEvents();
    EXPECT_EQ(menuTexts(), (QStringList { "", "---", "Recent Dictations" }));

    // Emptied before going back, since the result is compared with the list taken before this test
    // added a dictation.
    history.setTranscriptions({});
    controller->menuPresentation().selectTab(SaylorenMenuCardTab::overview);
    QCoreApplication::processEvents();
    EXPECT_EQ(menuTexts(), overview);
}

TEST_F(StatusBarControllerTest, TheCardIsMeasuredAgainWhenItAsksAndCanCloseTheMenu)
{
    auto* card = new QWidget();
    auto* layout = new QVBoxLayout(card);
    auto* body = new QLabel(QStringLiteral("line"));
    layout->addWidget(body);
    controller->setCardWidget(card);
    controller->popUpMenu(QPoint(10, 10));
    ASSERT_TRUE(menu()->isVisible());
    const int shortHeight = card->height();

    body->setText(QStringLiteral("line\nline\nline\nline\nline\nline"));
    // Measures the card before it returns, without a turn of the event loop: six lines instead of
    // one make it taller at once, and the menu must hold it.
    controller->menuPresentation().invalidateLayout();
    EXPECT_GT(card->height(), shortHeight);
    EXPECT_GE(menu()->height(), card->height());

    controller->menuPresentation().dismissMenu();
    EXPECT_FALSE(menu()->isVisible());
}

TEST_F(StatusBarControllerTest, TheRealCardFollowsItsContentWhileTheMenuIsOpen)
{
    // The card gets the same presentation state as the controller, so a tab chosen there changes
    // the card and the items below it together.
    auto* card = SaylorenMenuCardView::withTabs(controller->services(), controller->menuPresentation());
    controller->setCardWidget(card);
    workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.gnome.TextEditor")));
    for (int i = 0; i < 20; ++i)
        clipboardHistory.addEntry(QStringLiteral("clip %1").arg(i), ClipboardHistoryManager::Entry::Source::clipboard);
    // Chosen before the menu opens, with one turn to carry it out, so the menu is first measured
    // with the 20 clips shown.
    controller->menuPresentation().selectTab(SaylorenMenuCardTab::recent);
    QCoreApplication::processEvents();
    controller->popUpMenu(QPoint(10, 10));
    ASSERT_TRUE(menu()->isVisible());
    QCoreApplication::processEvents();
    auto* recent = qobject_cast<MenuCardRecentTab*>(card->tabContent(SaylorenMenuCardTab::recent));
    ASSERT_NE(recent, nullptr);
    // The card is exactly as tall as its content asks, and the menu adds less than 40 pixels. For
    // a card of 400 the menu may be 400 to 439 high, which catches both cut-off rows and empty
    // space left behind.
    const auto fitsItsContent = [&] {
        EXPECT_EQ(card->height(), card->sizeHint().height());
        EXPECT_GE(menu()->height(), card->height());
        EXPECT_LT(menu()->height(), card->height() + 40);
    };
    fitsItsContent();
    const int full = card->height();

    // Typed into the search: one clip left, the card and the menu shrink with it.
    for (const QChar c : QStringLiteral("clip 19")) {
        // Key code 0 with a text is enough, because the line edit inserts the text of the event.
        // One event per character lets the search run as it does while typing.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(recent->searchField(), &press);
    }
    QCoreApplication::processEvents();
    // Of "clip 0" to "clip 19" just the last contains the whole text "clip 19"; "clip 1" is too
    // short to match.
    ASSERT_EQ(recent->shownClipIDs().size(), 1);
    EXPECT_LT(card->height(), full);
    fitsItsContent();

    // A matching copy arrives while the menu is open: its row gets room.
    const int oneRow = card->height();
    clipboardHistory.addEntry(QStringLiteral("clip 19 again"), ClipboardHistoryManager::Entry::Source::clipboard);
    QCoreApplication::processEvents();
    ASSERT_EQ(recent->shownClipIDs().size(), 2);
    EXPECT_GT(card->height(), oneRow);
    fitsItsContent();

    // Cleared: all the clips, at the full height again.
    recent->clearButton()->click();
    QCoreApplication::processEvents();
    // The full height was measured with 20 clips and 21 have been added by now, so equal heights
    // also show that the list does not grow without end.
    EXPECT_EQ(card->height(), full);
    fitsItsContent();
}

TEST_F(StatusBarControllerTest, EveryItemDoesWhatItSays)
{
    // The first value, "7", is the identifier that must reach the audio service when the item is
    // chosen.
    audio.inputDevices = { { "7", "USB Microphone", "USB", "mic.badge.plus", false } };
    history.setTranscriptions({ dictation("Line one\nLine two") });
    controller->rebuildMenuItems();

    struct Case
    {
        QString submenu;
        QString item;
        QStringList calls;
    };
    // An empty submenu name means the main menu. Item texts double the ampersand, while the
    // expected calls carry the plain name, as in "AI & Models". The tasks item shows no number, as
    // there are no open tasks to count.
    const Case navigation[] = {
        { "", "Open Sayloren Dashboard", { "navigateDashboard Home" } },
        { "", "Sayloren Profile", { "showSaylorenProfile" } },
        { "", "Tasks && Commitments", { "showCommitments" } },
        { "", "Voice Notes", { "navigateDashboard Notes" } },
        { "", "Custom Dictionary", { "navigateDashboard Dictionary" } },
        { "", "Share Progress Card…", { "navigateDashboard Share" } },
        { "Recent Dictations", "Open Full History…", { "navigateDashboard History" } },
        { "", "Settings…", { "showSettings General" } },
        { "Dictation Language", "Speech && Translation Settings…", { "showSettings Speech" } },
        { "AI Cleanup && Shortcuts", "Configure Keyboard Shortcuts…", { "showSettings Hotkeys" } },
        { "Transcription Model", "Manage AI Models && Keys…", { "showSettings AI & Models" } },
        { "AI Cleanup && Shortcuts", "Configure Prompts && Automation…", { "showSettings Automation" } },
        { "", "About Sayloren (v" + UpdateManager::shortVersion() + ")", { "showSettings About" } },
        { "", "Check for Updates…", { "checkForUpdates" } },
        { "", "Quit Sayloren", { "quit" } },
    };
    for (const Case& c : navigation) {
        SCOPED_TRACE(c.item.toStdString());
        QAction* action = item(c.submenu.isEmpty() ? menu() : submenu(c.submenu), c.item);
        ASSERT_NE(action, nullptr);
        // Cleared for each case, so the comparison also fails if an item does a second thing
        // besides its own.
        actions.calls.clear();
        action->trigger();
        EXPECT_EQ(actions.calls, c.calls);
    }

    item(submenu("Microphone Input"), "USB Microphone")->trigger();
    EXPECT_EQ(audio.calls.last(), "setInputDevice:7");

    // The label folds the line break into a space to stay on one line, but the pasteboard must get
    // the dictation with the break.
    item(submenu("Recent Dictations"), "Line one Line two")->trigger();
    EXPECT_EQ(pasteboard.string(), "Line one\nLine two") << "the whole text, unchanged";

    // Read beforehand because the item is a switch: the check holds whichever value the setting
    // starts with.
    const bool enhancement = settings().aiEnhancementEnabled();
    item(submenu("AI Cleanup && Shortcuts"), "Enable AI Cleanup && Formatting")->trigger();
    item(submenu("AI Cleanup && Shortcuts"), "Translate Dictation to English")->trigger();
    EXPECT_EQ(settings().aiEnhancementEnabled(), !enhancement);
    EXPECT_TRUE(settings().translateToEnglish());

    const bool autoDetect = settings().autoDetectLanguage();
    item(submenu("Dictation Language"), "Auto-Detect Language (Multilingual)")->trigger();
    EXPECT_EQ(settings().autoDetectLanguage(), !autoDetect);
    // Chosen twice to end where it began. An item that kept the value from when the menu was built
    // would set the same value both times.
    item(submenu("Dictation Language"), "Auto-Detect Language (Multilingual)")->trigger();
    EXPECT_EQ(settings().autoDetectLanguage(), autoDetect) << "read again at each choice";
    // Switched on first, so the next choice can show that picking a language also ends the
    // detection.
    settings().setAutoDetectLanguage(true);
    item(submenu("Dictation Language"), "Japanese")->trigger();
    EXPECT_FALSE(settings().autoDetectLanguage());
    EXPECT_EQ(settings().preferredLanguage(), "ja-JP");

    // What the menu switched is stored: a later launch reads it back.
    env.relaunch();
    EXPECT_TRUE(AppSettings::shared().translateToEnglish());
    EXPECT_EQ(AppSettings::shared().preferredLanguage(), "ja-JP");
    EXPECT_FALSE(AppSettings::shared().autoDetectLanguage());
}

TEST_F(StatusBarControllerTest, AFailedDownloadFromTheMenuIsLoggedAndTold)
{
    models.setAvailableModels({ menuModel("whisper-tiny", "Whisper Tiny", ModelCategory::local) });
    models.nextDownloadResult = unexpected(ModelManager::ModelError { ModelManager::ModelError::Case::downloadFailed });
    controller->rebuildMenuItems();
    {
        // The expected warning lives just as long as this block, so it must come during the
        // trigger and not from the setup or the checks.
        ExpectQtWarning logged(QStringLiteral("Model download failed"));
        item(submenu("Transcription Model"), "Whisper Tiny — Download")->trigger();
    }
    EXPECT_EQ(models.calls, QStringList { "downloadModel whisper-tiny" });
    // Stops the test if the log is empty or has more entries, because first() on the next line
    // needs one.
    ASSERT_EQ(ErrorLogger::shared().logs().size(), 1);
    EXPECT_TRUE(ErrorLogger::shared().logs().first().message.startsWith("Model download failed: "));
    ASSERT_EQ(notificationCenter.requests.size(), 1);
    EXPECT_EQ(notificationCenter.requests.first().content.title, "Model Download Failed");
}

TEST_F(StatusBarControllerTest, DataTextsShowAsWritten)
{
    // Data with a special character for each place it is shown: an ampersand for menu texts, tags
    // for tooltips and a tab for the shortcut column.
    models.setAvailableModels({ menuModel("a", "Fish & Chips", ModelCategory::cloud) });
    history.setTranscriptions({ dictation("Tom & Jerry <b>bold</b>"), dictation("Name:\tJohn") });
    controller->rebuildMenuItems();

    QAction* model = item(submenu("Transcription Model"), "Fish && Chips");
    ASSERT_NE(model, nullptr) << "a single '&' would mark a shortcut key and vanish";
    QAction* recent = item(submenu("Recent Dictations"), "Tom && Jerry <b>bold</b>");
    ASSERT_NE(recent, nullptr);
    // The same dictation needs two treatments: the item doubles the ampersand, while the tooltip
    // can be read as rich text and needs HTML escapes. Unescaped, the tags would vanish and the
    // word would turn bold.
    EXPECT_TRUE(recent->toolTip().contains("Tom &amp; Jerry &lt;b&gt;bold&lt;/b&gt;"))
        << recent->toolTip().toStdString();
    EXPECT_TRUE(submenu("Recent Dictations")->toolTipsVisible());
    // A tab would start the shortcut column, pushing the rest of the text to the menu's far edge.
    EXPECT_NE(item(submenu("Recent Dictations"), "Name: John"), nullptr);

    controller->updateIcon(RecordingState::error("<i>device</i> busy"));
    // The tray tooltip gets the same escaping, as an error message comes from outside and can hold
    // anything.
    EXPECT_TRUE(controller->trayIcon()->toolTip().contains("&lt;i&gt;device&lt;/i&gt; busy"));
}

TEST_F(StatusBarControllerTest, RecordingErrorAlertShowsTheMessageAsPlainText)
{
    const QString message = "<b>Microphone</b> & device busy";
    // Returns with the alert still open. A call that waited for the answer would hold the test
    // here, with nobody to press OK.
    controller->showRecordingErrorAlert(message);

    QMessageBox* alert = nullptr;
    // The controller hands out no pointer to its alert, so it is looked up among the windows of
    // the application.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            alert = box;
    }
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "Recording Error");
    EXPECT_EQ(alert->text(), message);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->standardButtons(), QMessageBox::Ok);
    EXPECT_TRUE(alert->isModal());
    alert->button(QMessageBox::Ok)->click();
    // Carries out deletions that were put off with deleteLater(); no event loop runs here to do
    // it, and the box would stay on into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(StatusBarControllerTest, RepeatedRecordingErrorsShowOneAlertAtATime)
{
    const auto visibleAlerts = [] {
        QList<QMessageBox*> alerts;
        // Hidden boxes are left out, since a closed alert may exist for a while before it is
        // deleted.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                alerts << box;
        return alerts;
    };
    controller->showRecordingErrorAlert("first failure");
    controller->showRecordingErrorAlert("second failure");
    QList<QMessageBox*> alerts = visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    // The newer message wins: the user reads the latest failure and has one window to close, not a
    // pile of them.
    EXPECT_EQ(alerts.first()->text(), "second failure");

    // Once it is closed, the next failure opens a new one.
    alerts.first()->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(visibleAlerts().isEmpty());
    controller->showRecordingErrorAlert("third failure");
    // Fetched again because the pointers from before belong to an alert that has been closed.
    alerts = visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->text(), "third failure");
    alerts.first()->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(StatusBarOverlays, NativeWaylandShowsNoOverlaysAndSaysSoOnce)
{
    EXPECT_TRUE(StatusBarController::allowsOverlays(QStringLiteral("xcb")));
    EXPECT_TRUE(StatusBarController::allowsOverlays(QStringLiteral("offscreen")));
    // Placed before the first refusal, or the warning would go by unexpected. The two platforms
    // above are allowed and give none.
    ExpectQtWarning noOverlays(QStringLiteral("No recording overlays on a native Wayland session"));
    EXPECT_FALSE(StatusBarController::allowsOverlays(QStringLiteral("wayland")));
    EXPECT_FALSE(StatusBarController::allowsOverlays(QStringLiteral("wayland-egl")));
    // Two refusals but one warning, and the name with a suffix, "wayland-egl", is treated like the
    // plain one.
    EXPECT_EQ(noOverlays.matched(), 1);
}
