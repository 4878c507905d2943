/*
 * Drives the menu card widget on top of fake services and checks what it shows, what its buttons
 * set off and when it reports that its layout has changed. A test changes a fake, the card
 * follows, and labels and buttons are then looked up by object name. One shared log takes both the
 * presentation's callbacks and the calls to the actions, so their relative order can be checked.
 * Permission checks and tab switches need a turn of event processing before their effects are
 * read. Card heights are read after adjustSize(), which keepPicture() runs.
 */
#include "ui/menubar/SaylorenMenuCardView.h"

#include "platform/UserDefaults.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/permissions/PermissionsManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/settings/OnboardingStateStore.h"
#include "services/text/ClipboardHistoryManager.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeAudioServices.h"
#include "support/fakes/FakeEventTap.h"
#include "support/fakes/FakeMemoryServices.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeRecordsServices.h"
#include "support/fakes/FakeSystemPermissions.h"
#include "support/fakes/FakeTextServices.h"
#include "support/fakes/FakeWorkspace.h"
#include "ui/common/ElidedLabel.h"
#include "ui/menubar/MenuCardServices.h"
#include "ui/menubar/MenuServicesFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

// A tab's stand-in content: a block of a known height that draws something.
QWidget* block(const QString& text, int height)
{
    auto* label = new QLabel(text);
    // With fixed heights the tests can work out card heights exactly: going from a block of 60 to
    // one of 200 must add 140.
    label->setFixedHeight(height);
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(true);
    return label;
}

CorrectionCandidate suggestion(const QString& spoken, const QString& written, qint64 count)
{
    return { QUuid::createUuid(), spoken, written, count, QDateTime::fromSecsSinceEpoch(1'800'000'000) };
}

} // namespace

// The services live in the base class, so they are built before the card that is constructed from
// them and destroyed after it.
class SaylorenMenuCardViewTest : public testing::Test, public MenuServicesFixture
{
protected:
    // The callbacks are in place before the card exists, so anything it reports while being built
    // or shown would be logged. Several tests compare the whole log without clearing it first and
    // so rely on that start being silent.
    SaylorenMenuCardViewTest()
    {
        presentation.onLayoutInvalidated = [this] { log << QStringLiteral("layout"); };
        presentation.onTabChanged = [this] { log << QStringLiteral("tab"); };
        // Records how often the microphone had been asked for at the moment of closing. A count of
        // 0 here and 1 after the click proves that the menu closed before the request went out.
        presentation.onDismissMenu = [this] {
            log << QStringLiteral("dismiss (microphone asked %1 times)").arg(systemPermissions.microphoneRequestCount);
        };
        // Actions write to the same list, which makes "dismiss before showCommitments" a matter of
        // list order.
        actions.sharedLog = &log;
        card = std::make_unique<SaylorenMenuCardView>(menuServices, presentation);
        card->show();
    }

    // Changing the fakes alone tells nobody; the manager has to check again before the card can
    // follow.
    void setPermissions(bool microphone, bool accessibility)
    {
        // False means the user has not been asked yet. A refused microphone is a different case
        // that leads Grant elsewhere, and a test sets it by hand.
        systemPermissions.microphone
            = microphone ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::notDetermined;
        // The parameter hides the fixture's member of the same name, hence this->.
        this->accessibility.trust = accessibility ? AccessibilityTrust::trusted : AccessibilityTrust::noDisplay;
        permissions.checkMicrophonePermission();
        // The permissions manager logs why trust is missing.
        ExpectQtWarning untrusted(QStringLiteral("accessibility unavailable"));
        permissions.checkAccessibilityPermission();
        // Lets updates queued by the two checks arrive before the caller looks at the card.
        QCoreApplication::processEvents();
    }

    // Uses EXPECT because GoogleTest's fatal assertions cannot stand in a function that returns a
    // value.
    template <typename T = QWidget> T* part(const QString& name) const
    {
        T* found = card->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Asks whether the part would be visible whenever the card is, so the answer does not depend
    // on the state of the card's own window.
    bool shows(const QString& name) const { return part(name)->isVisibleTo(card.get()); }
    QString text(const QString& name) const
    {
        // Looks directly instead of through part(), since finding no ElidedLabel is normal here
        // and must not count as a failure; the name may belong to a plain QLabel.
        if (auto* elided = card->findChild<ElidedLabel*>(name))
            return elided->text();
        return part<QLabel>(name)->text();
    }
    // The text as the label draws it, where nothing cuts it.
    QString drawn(const QString& name) const { return part<ElidedLabel>(name)->linesForWidth(10000).join(u'\n'); }
    // click() runs directly connected handlers before it returns, so the log can be read on the
    // next line. Qt ignores it on a disabled button.
    void click(const QString& name) { part<QAbstractButton>(name)->click(); }

    // Grabs the card at its own size, keeps the picture and checks it shows something.
    void keepPicture(const QString& name)
    {
        // Settles the size for the picture and for callers, which read card->height() right after
        // this.
        card->adjustSize();
        const QImage picture = card->grab().toImage();
        // A grab is measured in device pixels: at a ratio of 2 the picture is twice kWidth wide.
        EXPECT_EQ(picture.width(), SaylorenMenuCardView::kWidth * picture.devicePixelRatio());
        EXPECT_FALSE(ViewImages::keep(picture, QStringLiteral("menu-card-") + name).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(picture)) << name.toStdString();
    }

    // Entries stand in call order, and most tests compare the entire list, so an unexpected extra
    // call fails just like a missing one.
    QStringList log;
    // Declared after the log, so the card is destroyed first and the list its callbacks write to
    // is still there.
    std::unique_ptr<SaylorenMenuCardView> card;
};

TEST_F(SaylorenMenuCardViewTest, EachBannerStandsAboveTheContentOnlyWhileItHasSomethingToSay)
{
    // The content stays the same in every row, so any difference in height comes from the banners.
    card->setTabContent(SaylorenMenuCardTab::overview, block(QStringLiteral("Overview"), 80));
    struct Case
    {
        const char* name;
        bool microphone;
        bool accessibility;
        QList<CorrectionCandidate> suggestions;
        qsizetype proposals;
        std::optional<QString> permissionText;
        std::optional<QString> correctionPair;
        std::optional<QString> commitmentText;
    };
    const Case cases[] = {
        { "no-banner", true, true, {}, 0, std::nullopt, std::nullopt, std::nullopt },
        { "permission-banner", false, false, {}, 0, "Microphone permission needed", std::nullopt, std::nullopt },
        { "correction-banner", true, true, { suggestion("<i>teh</i>", "the", 3) }, 0, std::nullopt,
            "“<i>teh</i>” → “the”", std::nullopt },
        { "commitment-banner", true, true, {}, 1, std::nullopt, std::nullopt, "1 commitment ready to review" },
        { "every-banner", true, false, { suggestion("jon", "john", 5) }, 3, "Accessibility needed for auto-type",
            "“jon” → “john”", "3 commitments ready to review" },
    };
    // Filled by the first row, which must therefore remain the one without a banner; the later
    // rows are compared with it.
    std::optional<int> plainHeight;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row sets all three sources anew, so no banner survives from the row before.
        setPermissions(c.microphone, c.accessibility);
        learner.setSuggestions(c.suggestions);
        commitments.setPendingProposalCount(c.proposals);

        ASSERT_EQ(shows("permissionBanner"), c.permissionText.has_value());
        if (c.permissionText)
            EXPECT_EQ(text("permissionText"), *c.permissionText);
        ASSERT_EQ(shows("correctionBanner"), c.correctionPair.has_value());
        if (c.correctionPair) {
            // The stored text would keep its <i> tags even if the label rendered them as italics.
            // Only the drawn lines show whether they were taken for markup.
            EXPECT_EQ(text("correctionPair"), *c.correctionPair);
            EXPECT_EQ(drawn("correctionPair"), *c.correctionPair) << "a dictated word is no markup";
        }
        ASSERT_EQ(shows("commitmentBanner"), c.commitmentText.has_value());
        if (c.commitmentText)
            EXPECT_EQ(text("commitmentText"), *c.commitmentText);

        keepPicture(QString::fromLatin1(c.name));
        if (!plainHeight)
            plainHeight = card->height();
        else
            EXPECT_GT(card->height(), *plainHeight) << "a banner takes room";
    }
}

// One button serves both permissions, one per click: it asks for the microphone as long as that is
// missing and for accessibility afterwards.
TEST_F(SaylorenMenuCardViewTest, GrantClosesTheMenuThenAsksForTheMicrophoneAndThenForAccessibility)
{
    setPermissions(false, false);
    // Taken after the setup, so only checks set off by the click or by the answer can raise it.
    const int preflights = systemPermissions.preflightCount;
    click(QStringLiteral("grantButton"));
    EXPECT_EQ(log, QStringList { "dismiss (microphone asked 0 times)" }) << "the menu closes first";
    EXPECT_EQ(systemPermissions.microphoneRequestCount, 1);
    EXPECT_EQ(accessibility.requestCount, 0);

    // The user allows the microphone: the answer re-checks all three permissions.
    systemPermissions.microphone = MicrophoneAuthorization::authorized;
    // The fake holds on to the request's callback, and the test calls it in the user's place. The
    // new authorization has to be set before that, because the answer makes the manager read it
    // again.
    ASSERT_TRUE(systemPermissions.pendingMicrophoneCompletion);
    systemPermissions.pendingMicrophoneCompletion(true);
    QCoreApplication::processEvents();
    EXPECT_GT(systemPermissions.preflightCount, preflights) << "screen recording was checked again";
    EXPECT_EQ(text("permissionText"), "Accessibility needed for auto-type");

    // Starts afresh, so the log shows only what the second click causes.
    log.clear();
    click(QStringLiteral("grantButton"));
    EXPECT_EQ(log, QStringList { "dismiss (microphone asked 1 times)" });
    EXPECT_EQ(accessibility.requestCount, 1) << "the desktop's trust prompt";
    EXPECT_EQ(systemPermissions.microphoneRequestCount, 1);

    // Trust arrives while the watch runs; the banner goes.
    accessibility.trust = AccessibilityTrust::trusted;
    // Trust is noticed by repeated checks. Moving the test clock on by one interval makes the next
    // check due without real waiting.
    env.clock().advance(PermissionsManager::watchInterval);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shows("permissionBanner"));
}

// No microphone to record from: nothing on the desktop grants one, so Grant opens the Permissions
// tab, which says what to do.
TEST_F(SaylorenMenuCardViewTest, GrantWithoutAMicrophoneOpensThePermissionsTab)
{
    setPermissions(false, true);
    // Set without a new check by the manager, so the state only comes to light through the click.
    systemPermissions.microphone = MicrophoneAuthorization::denied;
    click(QStringLiteral("grantButton"));
    QCoreApplication::processEvents();
    // Looks for the one entry and leaves open what else the click logs.
    EXPECT_TRUE(log.contains(QStringLiteral("showSettings Permissions"))) << log.join(u'\n').toStdString();
    // Opening the settings grants nothing, so the banner has to stay.
    EXPECT_TRUE(shows("permissionBanner"));
}

TEST_F(SaylorenMenuCardViewTest, SuggestionButtonsActOnTheShownPairAndTheCardIsMeasuredAgain)
{
    const CorrectionCandidate first = suggestion("jon", "john", 3);
    const CorrectionCandidate second = suggestion("teh", "the", 4);
    learner.setSuggestions({ first, second });
    EXPECT_EQ(text("correctionDetail"), "Corrected 3× · Add to dictionary?");
    // Two suggestions arriving together are one change of the count, 0 to 2, and so one
    // measurement.
    EXPECT_EQ(log, QStringList { "layout" });

    log.clear();
    // Accepting takes the count from 2 to 1. The banner stays visible with a new pair, yet the
    // card is still measured again.
    click(QStringLiteral("acceptSuggestionButton"));
    EXPECT_EQ(learner.calls, QStringList { "CorrectionLearner.acceptSuggestion(jon → john)" });
    EXPECT_EQ(text("correctionPair"), "“teh” → “the”") << "the next suggestion takes its place";
    EXPECT_EQ(log, QStringList { "layout" }) << "accepting keeps the menu open";

    log.clear();
    click(QStringLiteral("dismissSuggestionButton"));
    // The second button must act on the pair that has moved up, not on the one shown when the test
    // began.
    EXPECT_EQ(learner.calls.last(), "CorrectionLearner.dismissSuggestion(teh → the)");
    EXPECT_FALSE(shows("correctionBanner"));
    EXPECT_EQ(log, QStringList { "layout" });
}

TEST_F(SaylorenMenuCardViewTest, ReviewClosesTheMenuThenAsksForTheTasks)
{
    commitments.setPendingProposalCount(2);
    // Drops what the new count logged, leaving only the click's entries to compare.
    log.clear();
    click(QStringLiteral("reviewButton"));
    // The extra parentheses keep the preprocessor from splitting the macro's argument at the comma
    // inside the braces.
    EXPECT_EQ(log, (QStringList { "dismiss (microphone asked 0 times)", "showCommitments" }));
}

TEST_F(SaylorenMenuCardViewTest, ANewHistoryItemMeasuresTheCardOnceAndAnEditNotAtAll)
{
    TranscriptionHistoryItem item;
    item.id = QUuid::createUuid();
    item.text = QStringLiteral("hello");
    // The count goes from 0 to 1, which asks for a measurement.
    history.setTranscriptions({ item });
    EXPECT_EQ(log, QStringList { "layout" });
    item.text = QStringLiteral("hello there");
    // Same id, new text, and the count is still 1. The log was not cleared in between, so one
    // entry in total means the edit added none.
    history.setTranscriptions({ item });
    EXPECT_EQ(log, QStringList { "layout" });
}

TEST_F(SaylorenMenuCardViewTest, TabButtonsSwitchTheContentAndTheHeightFollowsOnTheNextTurn)
{
    card->setTabContent(SaylorenMenuCardTab::overview, block(QStringLiteral("Overview content"), 60));
    card->setTabContent(SaylorenMenuCardTab::controls, block(QStringLiteral("Controls content"), 200));
    card->setTabContent(SaylorenMenuCardTab::recent, block(QStringLiteral("Recent content"), 120));
    keepPicture(QStringLiteral("overview-tab"));
    // The base for the sums below; the overview's block is 60 high.
    const int overviewHeight = card->height();
    EXPECT_TRUE(card->tabContent(SaylorenMenuCardTab::overview)->isVisibleTo(card.get()));
    EXPECT_FALSE(card->tabContent(SaylorenMenuCardTab::controls)->isVisibleTo(card.get()));

    click(QStringLiteral("tabButton.Controls"));
    EXPECT_EQ(presentation.selectedTab(), SaylorenMenuCardTab::controls);
    EXPECT_TRUE(card->tabContent(SaylorenMenuCardTab::controls)->isVisibleTo(card.get()));
    EXPECT_FALSE(card->tabContent(SaylorenMenuCardTab::overview)->isVisibleTo(card.get()));
    // The content has already switched, but the presentation is told only once events are
    // processed. After that the tab change comes before the layout.
    EXPECT_TRUE(log.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(log, (QStringList { "tab", "layout" }));
    keepPicture(QStringLiteral("controls-tab"));
    // The controls' block is 200 high and the overview's 60, a difference of 140.
    EXPECT_EQ(card->height(), overviewHeight + 140) << "exactly as tall as the tab's content";

    log.clear();
    click(QStringLiteral("tabButton.Controls"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.isEmpty()) << "the tab already shown";

    click(QStringLiteral("tabButton.Recent"));
    QCoreApplication::processEvents();
    keepPicture(QStringLiteral("recent-tab"));
    // The recent block is 120 high, 60 more than the overview's.
    EXPECT_EQ(card->height(), overviewHeight + 60);

    // A new content replaces the old one, which goes.
    QPointer<QWidget> old = card->tabContent(SaylorenMenuCardTab::recent);
    card->setTabContent(SaylorenMenuCardTab::recent, block(QStringLiteral("Newer"), 30));
    // Objects given to deleteLater() are not destroyed by processEvents() while no event loop
    // runs, as in this test, so their deletion is delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    card->adjustSize();
    // The new block is 30 high against the overview's 60.
    EXPECT_EQ(card->height(), overviewHeight - 30);
}

TEST_F(SaylorenMenuCardViewTest, StatusBlockFollowsTheServicesAndShowsTheirTextsAsTheyAre)
{
    // The settings object is shared by the process, so the mode is set here instead of relying on
    // what it holds.
    AppSettings::shared().setRecordingMode(RecordingMode::pushToTalk);
    // Built with the model's own helper, so the expected sentences fit whichever shortcut is
    // configured.
    const QString shortcut = SaylorenMenuCardModel::shortcutText(shortcuts.shortcutDisplayString());
    EXPECT_EQ(text("statusText"), "Ready · Hold " + shortcut + " to dictate");
    EXPECT_EQ(text("subtitle"), "Parakeet v3 · " + shortcut);

    appState.setRecordingState(RecordingState::recording());
    audio.publishRecordingDuration(7.4);
    EXPECT_EQ(text("statusText"), "Recording 0:07 · Speak now");
    // The recording is still on, and the download's sentence takes over its line.
    models.setDownloadState(true, 0.5);
    EXPECT_EQ(text("statusText"), "Downloading model (50%)…");
    // Without this the download would keep hiding the state sentences checked below.
    models.setDownloadState(false, 0);

    AIModel groq;
    // The model gets no name, so the label can only come from its id.
    groq.id = QStringLiteral("groq-whisper-large-v3-turbo");
    groq.category = ModelCategory::cloud;
    models.setCurrentModel(groq);
    EXPECT_EQ(text("subtitle"), "Groq Cloud · " + shortcut);

    AppSettings::shared().setRecordingMode(RecordingMode::toggle);
    // The mode appears only in the ready sentence, so the recording from above has to end before
    // the change can be seen.
    appState.setRecordingState(RecordingState::idle());
    EXPECT_EQ(text("statusText"), "Ready · Press " + shortcut + " to start and again to stop");

    appState.setRecordingState(RecordingState::error(QStringLiteral("<b>No microphone</b> & no luck")));
    EXPECT_EQ(text("statusText"), "<b>No microphone</b> & no luck");
    EXPECT_EQ(drawn("statusText"), "<b>No microphone</b> & no luck");
    keepPicture(QStringLiteral("error-status"));

    appState.setRecordingState(RecordingState::processing());
    // The detail takes the place of the general transcribing sentence while the state is
    // processing.
    appState.setRecordingStatusDetail(QStringLiteral("Enhancing..."));
    EXPECT_EQ(text("statusText"), "Enhancing...");
}

TEST_F(SaylorenMenuCardViewTest, TheMenusCardHoldsItsThreeTabsAndIsAsTallAsTheSelectedOne)
{
    // The new card is built before reset() deletes the fixture's plain one, so both briefly exist
    // on the same services. The returned pointer then belongs to the smart pointer.
    card.reset(SaylorenMenuCardView::withTabs(menuServices, presentation));
    card->show();
    QList<int> heights;
    for (SaylorenMenuCardTab tab : SaylorenMenuCardTabs::all()) {
        const QString title = SaylorenMenuCardTabs::rawValue(tab);
        SCOPED_TRACE(title.toStdString());
        click(QStringLiteral("tabButton.") + title);
        QCoreApplication::processEvents();
        QWidget* content = card->tabContent(tab);
        ASSERT_NE(content, nullptr);
        EXPECT_TRUE(content->isVisibleTo(card.get()));
        keepPicture(QStringLiteral("whole-") + title.toLower());
        heights << card->height();
        // Not an equality: the card also holds its header and status around the content.
        EXPECT_GE(card->height(), content->height());
    }
    EXPECT_NE(heights[0], heights[1]) << "the controls are taller than the overview";
}
