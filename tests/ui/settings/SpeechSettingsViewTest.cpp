/*
 * Drives the speech settings tab with real key, wheel and click events, and checks both what it
 * shows and what ends up stored. Settings, filler words and the detection manager work on one set
 * of defaults, and the view and the manager share one engine. A gate in the fake package holds
 * model creation back, so a test can look at the tab in the middle of a preparation. Whatever a
 * test wants the tab to start with has to be in place before open(). Persistence is checked by
 * flushing and reading the file through a second UserDefaults.
 */
#include "ui/settings/SpeechSettingsView.h"

#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/audio/FluidVADEngine.h"
#include "services/settings/AppSettings.h"
#include "services/text/FillerWords.h"
#include "support/TestEnvironment.h"
#include "support/ToolTips.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioMLPackage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The tab on real settings, filler words, detection manager and Silero engine; the audio package
// under the engine is scripted.
class SpeechSettingsViewTest : public testing::Test
{
protected:
    // A function and not a field, because the initialisers of settings and fillerWords call it,
    // and those run after env has been constructed.
    UserDefaults& defaults() { return UserDefaults::standard(); }

    // Builds a fresh view on the fixture's objects. The width of 560 is the page width that the
    // test with the huge word measures against.
    SpeechSettingsView& open()
    {
        view = std::make_unique<SpeechSettingsView>(settings, fillerWords, vadManager(), &engine);
        view->resize(560, view->sizeHint().height());
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }

    // Created on first use, which in these tests is inside open(), so a test can store a detection
    // method beforehand. Later calls return the same manager that the view works with.
    VADManager& vadManager()
    {
        if (!vad)
            vad = std::make_unique<VADManager>(defaults(), &engine, env.clock());
        return *vad;
    }

    // Types as a user does, one key event per character, then Return when asked.
    void type(const QString& text, bool submit)
    {
        // Each event carries its character as text with no key code, and the line edit inserts
        // that text. Nothing is cleared first, so typing adds to whatever the field already holds.
        QLineEdit* field = view->newFillerField();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(field, &press);
        }
        if (submit) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(field, &press);
        }
    }

    // Up and Down step through the entries without opening the list. Energy-based sits above
    // Silero ML, so Up selects the former and Down the latter.
    void pressInMethodPicker(Qt::Key key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view->detectionMethodPicker(), &press);
    }

    QString status() const { return view->sileroStatusLabel()->text(); }
    // isVisibleTo() looks only at hiding between the button and the view, so the answer does not
    // depend on the window itself being on screen.
    bool offersPreparation() const { return view->prepareButton()->isVisibleTo(view.get()); }

    // The order of these fields matters, as they are built from top to bottom and destroyed in
    // reverse. The engine needs the package, the manager needs the engine, and the view uses
    // nearly all of them, so it comes last and goes first.
    TestEnvironment env { TestEnvironment::Settings::leftOut };
    InMemoryKeychainStore keychain;
    AppSettings settings { defaults(), keychain, env.clock() };
    FillerWords fillerWords { defaults() };
    FakeAudioMLPackage package;
    FluidVADEngine engine { package };
    std::unique_ptr<VADManager> vad;
    std::unique_ptr<SpeechSettingsView> view;
};

TEST_F(SpeechSettingsViewTest, TheAddButtonNeedsAWord)
{
    open();
    const QList<std::pair<QString, bool>> cases = { { "", false }, { "   ", false }, { " so ", true } };
    for (const auto& [text, enabled] : cases) {
        view->newFillerField()->clear();
        type(text, false);
        EXPECT_EQ(view->addButton()->isEnabled(), enabled) << '"' << text.toStdString() << '"';
    }
}

TEST_F(SpeechSettingsViewTest, WordsAreAddedRefusedAndRemoved)
{
    // Added before the tab opens, so it tests that existing words get their rows at the start.
    ASSERT_TRUE(fillerWords.addCustomFiller("like"));
    open();
    EXPECT_EQ(view->customFillerRows(), QStringList { "like" });
    EXPECT_EQ(view->builtInCaption()->text(),
        "Built in: uh, uhh, uhhh, um, umm, ummm, erm, er, ermm, ah, ahh, hmm, hmmm, mm, mmm, uh-huh, ehm");

    // A built-in word, whatever its case and spaces, is refused and stays typed.
    type(" UM ", true);
    EXPECT_EQ(view->newFillerField()->text(), " UM ");
    EXPECT_EQ(view->customFillerRows(), QStringList { "like" });

    view->newFillerField()->clear();
    type("basically", true);
    // An accepted word empties the field, while a refused one stays for the user to correct.
    EXPECT_EQ(view->newFillerField()->text(), "");
    EXPECT_EQ(view->customFillerRows(), QStringList({ "like", "basically" }));

    // The same word again, by the button this time.
    type("BASICALLY", false);
    view->addButton()->click();
    // "BASICALLY" matches the stored "basically" whatever its case, so the button refuses it just
    // as Return would.
    EXPECT_EQ(view->newFillerField()->text(), "BASICALLY");
    EXPECT_EQ(fillerWords.customFillers(), QStringList({ "like", "basically" }));

    QToolButton* remove = view->removeButton("like");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(shownToolTip(remove->toolTip()), "Stop treating \"like\" as a filler.");
    EXPECT_TRUE(remove->focusPolicy() & Qt::TabFocus);
    remove->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->customFillerRows(), QStringList { "basically" });

    defaults().flush();
    // A second object on the same file knows only what flush() wrote, so this shows that the
    // removal reached the disk and not just memory.
    UserDefaults reopened(defaults().filePath());
    EXPECT_EQ(FillerWords(reopened).customFillers(), QStringList { "basically" });

    view->removeButton("basically")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->customFillerRows().isEmpty());
    EXPECT_TRUE(fillerWords.customFillers().isEmpty());

    // A word that looks like markup is named as written by its button's tooltip.
    view->newFillerField()->clear();
    // The refused "BASICALLY" was still in the field; without the clear before this line, the new
    // text would have been added to it.
    type("<b>so</b>", true);
    ASSERT_NE(view->removeButton("<b>so</b>"), nullptr);
    EXPECT_EQ(shownToolTip(view->removeButton("<b>so</b>")->toolTip()), "Stop treating \"<b>so</b>\" as a filler.");
}

// A huge word or one that looks like markup is shown as typed, and its row keeps its remove button
// within the page's width.
TEST_F(SpeechSettingsViewTest, HostileWordsStayInTheirRows)
{
    // One unbroken run of 10000 letters offers no place to wrap, so a row that sized itself to its
    // text would become far wider than the page.
    const QString huge(10000, u'x');
    const QString markup = QStringLiteral("<b>so</b>");
    ASSERT_TRUE(fillerWords.addCustomFiller(huge));
    ASSERT_TRUE(fillerWords.addCustomFiller(markup));
    open();
    // The minimum width has to stay below the 560 that open() sets, or the long word would force
    // the page wider.
    EXPECT_LT(view->minimumSizeHint().width(), 560);
    for (const QString& word : { huge, markup }) {
        QToolButton* remove = view->removeButton(word);
        ASSERT_NE(remove, nullptr);
        // Puts the button's rectangle into the view's coordinates; contains() then requires all of
        // it to be inside, not just a corner.
        const QRect shown(remove->mapTo(view.get(), QPoint(0, 0)), remove->size());
        EXPECT_TRUE(view->rect().contains(shown)) << word.left(20).toStdString();
        // What the tooltip shows, read as the tooltip reads it.
        QTextDocument tip;
        // Qt tooltips use this same test to choose between rich and plain text. If the markup word
        // went in unescaped, it would be parsed as HTML and its tags would vanish, leaving a bare
        // so.
        if (Qt::mightBeRichText(remove->toolTip()))
            tip.setHtml(remove->toolTip());
        else
            tip.setPlainText(remove->toolTip());
        EXPECT_EQ(tip.toPlainText(), QStringLiteral("Stop treating \"%1\" as a filler.").arg(word))
            << word.left(20).toStdString();
    }
}

// A row removed from the keyboard hands the focus to the row that takes its place, or to the one
// before it, or to the field once the list is empty; it does not fall to the next section.
TEST_F(SpeechSettingsViewTest, RemovingAWordByKeyboardKeepsTheFocusOnTheList)
{
    for (const QString word : { "like", "so", "well" })
        ASSERT_TRUE(fillerWords.addCustomFiller(word));
    open();
    // focusWidget() reports a widget only while its window is active, and this sets that within
    // the application.
    QApplication::setActiveWindow(view.get());
    // From like, so, well: removing so moves the focus to well, which takes its place. Removing
    // well, now the last, moves it back to like. Removing like empties the list, and the null
    // string stands for the field.
    const QList<std::pair<QString, QString>> steps = { { "so", "well" }, { "well", "like" }, { "like", QString() } };
    for (const auto& [removed, focused] : steps) {
        QToolButton* remove = view->removeButton(removed);
        ASSERT_NE(remove, nullptr);
        remove->setFocus(Qt::TabFocusReason);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        // A button clicks when Space is released, so the press alone would remove nothing.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
        QCoreApplication::sendEvent(remove, &press);
        QCoreApplication::sendEvent(remove, &release);
        QCoreApplication::processEvents();
        // The cast gives both branches a common type, since the pointers to a line edit and a tool
        // button do not convert to each other.
        QWidget* expected
            = focused.isNull() ? static_cast<QWidget*>(view->newFillerField()) : view->removeButton(focused);
        EXPECT_EQ(QApplication::focusWidget(), expected) << removed.toStdString();
    }
}

// Rows made after an addition or a removal sit between the field and the next section in Tab order.
TEST_F(SpeechSettingsViewTest, TabGoesThroughTheWordsInTheirOrder)
{
    ASSERT_TRUE(fillerWords.addCustomFiller("like"));
    open();
    type("basically", true);
    QList<QWidget*> order;
    // The focus chain is a ring that also holds widgets Tab skips, such as labels, hence the
    // filter. The walk ends after three stops or on coming back to the add button.
    for (QWidget* w = view->addButton()->nextInFocusChain(); w != view->addButton() && order.size() < 3;
         w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            order << w;
    EXPECT_EQ(order,
        (QList<QWidget*> {
            view->removeButton("like"), view->removeButton("basically"), view->detectionMethodPicker() }));
}

TEST_F(SpeechSettingsViewTest, TheFillerSwitchWritesOnlyWhenFlipped)
{
    int changes = 0;
    QObject::connect(&settings, &AppSettings::fillerRemovalEnabledChanged, [&changes] { ++changes; });
    open();
    // Opening the tab sets the switch from the settings, and that must not count as a change made
    // by the user.
    EXPECT_EQ(changes, 0);
    // Read and not assumed, so the test holds whichever way the setting starts.
    const bool before = settings.fillerRemovalEnabled();
    EXPECT_EQ(view->fillerRemovalToggle()->isChecked(), before);

    view->fillerRemovalToggle()->click();
    EXPECT_EQ(settings.fillerRemovalEnabled(), !before);
    defaults().flush();
    UserDefaults reopened(defaults().filePath());
    InMemoryKeychainStore restartedKeychain;
    EXPECT_EQ(AppSettings(reopened, restartedKeychain, env.clock()).fillerRemovalEnabled(), !before);

    // Changed from outside this time: the switch has to follow the settings as well as write to
    // them.
    settings.setFillerRemovalEnabled(before);
    EXPECT_EQ(view->fillerRemovalToggle()->isChecked(), before);
}

TEST_F(SpeechSettingsViewTest, TheChosenDetectionMethodIsStored)
{
    // Nothing stored: Silero.
    open();
    EXPECT_EQ(view->detectionMethodPicker()->currentText(), "Silero ML");
    EXPECT_EQ(view->detectionMethodCaption()->text(),
        "More accurate speech detection; downloads a small model on first use.");

    pressInMethodPicker(Qt::Key_Up);
    EXPECT_EQ(view->detectionMethodPicker()->currentText(), "Energy-based");
    EXPECT_EQ(view->detectionMethodCaption()->text(), "Fast fallback using microphone energy; no model download.");
    EXPECT_EQ(vadManager().config().method, VADManager::DetectionMethod::energyBased);
    defaults().flush();
    UserDefaults reopened(defaults().filePath());
    // The manager gets no engine because only its stored configuration is read.
    EXPECT_EQ(VADManager(reopened, nullptr, env.clock()).config().method, VADManager::DetectionMethod::energyBased);
    // Energy needs no model: nothing was prepared.
    EXPECT_TRUE(package.calls.isEmpty());
}

TEST_F(SpeechSettingsViewTest, ScrollingThePageOverTheMethodPickerChangesNothing)
{
    // Starting at Energy-based gives the test its force. The wheel below turns one notch down,
    // towards Silero ML; from the last entry it could not move and would prove nothing.
    defaults().setString(QStringLiteral("vadMethod"), QStringLiteral("energyBased"));
    open();
    QComboBox* picker = view->detectionMethodPicker();
    ASSERT_FALSE(picker->hasFocus());
    const QPointF at(picker->rect().center());
    QWheelEvent wheel(
        at, picker->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(picker, &wheel);
    // An event left unaccepted passes on to the parent, so the page can scroll while the pointer
    // is over the picker.
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(picker->currentText(), "Energy-based");
    EXPECT_EQ(vadManager().config().method, VADManager::DetectionMethod::energyBased);
    // Nothing was downloaded or loaded.
    EXPECT_TRUE(package.calls.isEmpty());
}

TEST_F(SpeechSettingsViewTest, TheStatusIsReadByTheViewNotFollowedFromTheBackground)
{
    defaults().setString(QStringLiteral("vadMethod"), QStringLiteral("energyBased"));
    package.creationGate.closed = true;
    open();
    EXPECT_EQ(status(), "Silero model not ready");
    EXPECT_EQ(view->prepareButton()->text(), "Prepare now");

    // Choosing Silero starts its preparation in the background.
    pressInMethodPicker(Qt::Key_Down);
    EXPECT_EQ(vadManager().config().method, VADManager::DetectionMethod::sileroVAD);
    // Creation has been asked for once and now waits at the closed gate, so the engine is busy but
    // not ready.
    ASSERT_EQ(package.creationOptions.size(), 1);

    // The engine refuses a second preparation at once.
    view->prepareButton()->click();
    // The button is enabled again although the first preparation is still waiting, because the
    // refused attempt is the one that the press awaited.
    ASSERT_TRUE(waitUntil([this] { return view->prepareButton()->isEnabled(); }));
    EXPECT_EQ(status(), "Silero model not ready");
    EXPECT_EQ(view->prepareButton()->text(), "Prepare now");

    package.creationGate.open();
    ASSERT_TRUE(waitUntil([this] { return engine.isReady(); }));
    QCoreApplication::processEvents();
    // The engine is ready by now, but nobody has told the view; it keeps the old status until it
    // reads again.
    EXPECT_EQ(status(), "Silero model not ready");
    EXPECT_TRUE(offersPreparation());

    // Pressing it now finds the model ready.
    view->prepareButton()->click();
    ASSERT_TRUE(waitUntil([this] { return status() == "Silero model ready"; }));
    EXPECT_FALSE(offersPreparation());
    // Still one creation: the second press found the finished model and did not start another.
    EXPECT_EQ(package.creationOptions.size(), 1);
}

TEST_F(SpeechSettingsViewTest, ShowingTheTabAgainReadsTheStatus)
{
    open();
    // Prepares the engine directly, without the view taking part. waitFor() runs an event loop
    // until the task is done.
    ASSERT_TRUE(QCoro::waitFor(engine.prepare()));
    EXPECT_EQ(status(), "Silero model not ready");
    view->hide();
    view->show();
    // Read straight after show(), so the status must be refreshed as part of showing and not in a
    // later turn of the event loop.
    EXPECT_EQ(status(), "Silero model ready");
}

TEST_F(SpeechSettingsViewTest, AFailedPreparationOffersTheButtonAgain)
{
    package.creationFailure = Error(QStringLiteral("The model could not be downloaded."));
    package.creationGate.closed = true;
    open();
    view->prepareButton()->click();
    // The closed gate keeps the attempt pending, so this in-between state can be observed before
    // the failure arrives.
    EXPECT_EQ(view->prepareButton()->text(), "Preparing…");
    EXPECT_FALSE(view->prepareButton()->isEnabled());

    package.creationGate.open();
    // The button coming back marks the end of the attempt; the status alone would not show it, as
    // it reads not ready both before and after.
    ASSERT_TRUE(waitUntil([this] { return view->prepareButton()->isEnabled(); }));
    EXPECT_EQ(view->prepareButton()->text(), "Prepare now");
    EXPECT_EQ(status(), "Silero model not ready");
}

TEST_F(SpeechSettingsViewTest, APreparationOutlivesTheTab)
{
    package.creationGate.closed = true;
    open();
    view->prepareButton()->click();
    // Destroys the view while its preparation is pending, so whatever resumes afterwards must not
    // touch it. The engine belongs to the fixture and lives on.
    view.reset();

    package.creationGate.open();
    ASSERT_TRUE(waitUntil([this] { return engine.isReady(); }));
    // The new view learns of the ready model by reading the engine as it opens, with no button
    // pressed.
    open();
    EXPECT_EQ(status(), "Silero model ready");
}

TEST_F(SpeechSettingsViewTest, TheTabIsDrawn)
{
    // Two words, one of them with a space, so the picture includes filled rows and not just an
    // empty list.
    ASSERT_TRUE(fillerWords.addCustomFiller("basically"));
    ASSERT_TRUE(fillerWords.addCustomFiller("you know"));
    open();
    const QImage image = view->grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("settings-speech")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}

} // namespace
