/*
 * Checks the banner that explains the dictation shortcut and offers a field to try it in. The
 * model's texts and its state of expansion and typed text are tested first without widgets. The
 * widget tests then build a banner on a fake shortcut manager and the shared settings, open it by
 * a click on the header, and compare what it shows with what the model's text functions return for
 * the current mode and shortcut. The last test sends a dictation through the real insertion
 * service into the banner's own editor, with the clipboard, keys and screen faked.
 */
#include "ui/main/home/ShortcutInstructionBanner.h"

#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/OnboardingStateStore.h"
#include "services/text/DesktopTextInsertion.h"
#include "support/CallbackResult.h"
#include "support/QtPrinters.h"
#include "support/ScopedPalette.h"
#include "support/ShortcutOnFakes.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeEventTap.h"
#include "support/fakes/FakeKeySynthesizer.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeScreenContext.h"
#include "support/fakes/FakeWorkspace.h"
#include "ui/common/ViewStyle.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(ShortcutInstructionBannerModelTest, TextsNameTheShortcutAndOnlyTheHeaderIsMarkup)
{
    // The "<" has a meaning in markup, so it must be escaped in the header and must stay as it is
    // in the texts shown plain.
    const QString shortcut = QStringLiteral("Ctrl+<");
    const RecordingMode hold = RecordingMode::pushToTalk;
    EXPECT_EQ(ShortcutInstructionBannerModel::headerText(hold, shortcut),
        QStringLiteral("Hold down <b>Ctrl+&lt;</b> to dictate"));
    EXPECT_EQ(
        ShortcutInstructionBannerModel::stepText(1, hold, shortcut), QStringLiteral("Click in the text area below"));
    EXPECT_EQ(
        ShortcutInstructionBannerModel::stepText(2, hold, shortcut), QStringLiteral("Hold down Ctrl+< and speak"));
    EXPECT_EQ(ShortcutInstructionBannerModel::stepText(3, hold, shortcut),
        QStringLiteral("Release the key to see your transcription"));
    EXPECT_EQ(ShortcutInstructionBannerModel::hintText(hold, shortcut),
        QStringLiteral("Click here and hold Ctrl+< to start dictating..."));
    EXPECT_EQ(ShortcutInstructionBannerModel::chevronSymbol(false), QStringLiteral("chevron.down.circle.fill"));
    EXPECT_EQ(ShortcutInstructionBannerModel::chevronSymbol(true), QStringLiteral("chevron.up.circle.fill"));
}

// The hint and the clear button are opposites, and both follow from whether there is text.
TEST(ShortcutInstructionBannerModelTest, HintAndClearFollowTheTextAndSurviveCollapsing)
{
    ShortcutInstructionBannerModel model;
    EXPECT_FALSE(model.isExpanded());
    // The model is still collapsed here, yet the hint counts as shown: it depends on the text and
    // not on the expansion.
    EXPECT_TRUE(model.showsHint());
    EXPECT_FALSE(model.showsClear());
    model.toggle();
    model.setTestText(QStringLiteral("testing"));
    EXPECT_FALSE(model.showsHint());
    EXPECT_TRUE(model.showsClear());
    // Two toggles collapse and expand again, and the text has to come through both.
    model.toggle();
    model.toggle();
    EXPECT_EQ(model.testText(), QStringLiteral("testing"));
    model.clear();
    EXPECT_TRUE(model.showsHint());
    EXPECT_FALSE(model.showsClear());
}

// Members are destroyed in reverse order, so the shortcut goes before the environment. A banner
// held by a test body is gone before either, which it needs because it is built on the shortcut's
// manager.
class ShortcutInstructionBannerTest : public testing::Test
{
protected:
    std::unique_ptr<ShortcutInstructionBanner> makeBanner()
    {
        auto banner = std::make_unique<ShortcutInstructionBanner>(shortcut.manager, AppSettings::shared());
        // The banner has no parent whose layout would size it, so it gets a fixed width and its
        // own preferred height.
        banner->resize(640, banner->sizeHint().height());
        banner->show();
        // Pending layout and paint events have to run before a test reads visibility or grabs an
        // image.
        QCoreApplication::processEvents();
        return banner;
    }
    // Clicks the header and waits for the spring to settle.
    static void clickHeader(ShortcutInstructionBanner& banner)
    {
        banner.headerButton()->click();
        // A failed assert here leaves this helper and not the test that called it, so the calling
        // test runs on and reports its own failures too.
        ASSERT_TRUE(waitUntil([&] { return !banner.isAnimating(); }));
        // The preferred height changes when the body appears or goes, and a window without a
        // parent layout has to be resized to it by hand.
        banner.resize(banner.width(), banner.sizeHint().height());
        QCoreApplication::processEvents();
    }

    TestEnvironment env;
    ShortcutOnFakes shortcut;
};

TEST_F(ShortcutInstructionBannerTest, ExpandingShowsTheStepsAndTheTryOutAreaWhoseTextOutlivesCollapsing)
{
    const auto banner = makeBanner();
    // Expected texts are built from the current shortcut and mode, so the test holds whatever
    // their defaults are.
    const QString shown = shortcut.manager.shortcutDisplayString();
    const RecordingMode mode = AppSettings::shared().recordingMode();
    EXPECT_EQ(banner->headerLabel()->text(), ShortcutInstructionBannerModel::headerText(mode, shown));
    EXPECT_FALSE(banner->body()->isVisible());
    // The picture has to be taken before the first click, as the banner never returns to this
    // untouched state. It is stored at the end of the test.
    const QImage collapsed = banner->grab().toImage();

    clickHeader(*banner);
    EXPECT_TRUE(banner->model().isExpanded());
    EXPECT_TRUE(banner->body()->isVisible());
    EXPECT_EQ(banner->stepLabel(2)->text(), ShortcutInstructionBannerModel::stepText(2, mode, shown));
    // Each step has its own numbered disc, drawn in blue.
    QList<QImage> numbers;
    for (int step = 1; step <= 3; ++step) {
        const QImage number = banner->stepSymbol(step)->pixmap().toImage();
        EXPECT_FALSE(ViewImages::isBlank(number)) << step;
        // The sample lies a quarter of the width left of the center, away from the digit in the
        // middle, so it reads the color of the disc. Taking rgb() on both sides leaves
        // transparency out of the comparison.
        EXPECT_EQ(number.pixelColor(number.rect().center() - QPoint(number.width() / 4, 0)).rgb(),
            ViewStyle::systemBlue().rgb())
            << step;
        // Images compare by content, so this fails if two steps were given the same digit.
        EXPECT_FALSE(numbers.contains(number)) << step;
        numbers << number;
    }
    EXPECT_TRUE(banner->hintLabel()->isVisible());
    EXPECT_EQ(banner->hintLabel()->text(), ShortcutInstructionBannerModel::hintText(mode, shown));
    EXPECT_FALSE(banner->clearButton()->isVisible());
    EXPECT_GE(banner->editor()->height(), 120);

    // The text goes straight into the editor, past the model, so the hint and the button show that
    // the banner passes edits on.
    banner->editor()->insertPlainText(QStringLiteral("one two"));
    EXPECT_FALSE(banner->hintLabel()->isVisible());
    EXPECT_TRUE(banner->clearButton()->isVisible());
    const QImage expanded = banner->grab().toImage();

    clickHeader(*banner);
    EXPECT_FALSE(banner->body()->isVisible());
    // The grabbed image is measured in device pixels and the size hint in logical ones. At a ratio
    // of 2, an image 600 high stands for a banner of 300.
    EXPECT_LT(banner->sizeHint().height(), expanded.height() / expanded.devicePixelRatio());
    clickHeader(*banner);
    EXPECT_EQ(banner->editor()->toPlainText(), QStringLiteral("one two"));
    EXPECT_FALSE(banner->hintLabel()->isVisible());

    // Clearing must reach the editor and the model alike. If one of them kept the text, the hint
    // and the field would disagree.
    banner->clearButton()->click();
    EXPECT_EQ(banner->editor()->toPlainText(), QString());
    EXPECT_EQ(banner->model().testText(), QString());
    EXPECT_TRUE(banner->hintLabel()->isVisible());
    EXPECT_FALSE(banner->clearButton()->isVisible());

    for (const auto& [image, name] : { std::pair { collapsed, "shortcut-instruction-banner" },
             std::pair { expanded, "shortcut-instruction-banner-expanded" } }) {
        EXPECT_FALSE(ViewImages::keep(image, QString::fromLatin1(name)).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image)) << name;
    }

    // The page builds a new banner on each visit: collapsed, nothing to try yet.
    const auto again = makeBanner();
    // The first banner is still alive and expanded at this point, so a collapsed second one shows
    // that the expansion belongs to each banner and is not shared.
    EXPECT_FALSE(again->model().isExpanded());
    EXPECT_FALSE(again->body()->isVisible());
    EXPECT_EQ(again->editor()->toPlainText(), QString());
}

// The palette changes after the banner is built and opened, so colors fixed at construction would
// fail here.
TEST_F(ShortcutInstructionBannerTest, ADarkThemeReachesTheTitleAndTheSecondaryLines)
{
    const auto banner = makeBanner();
    clickHeader(*banner);
    const ScopedPalette dark(ScopedPalette::dark());
    // Widgets learn of the new palette through events, which have to be delivered before the
    // colors are read.
    QCoreApplication::processEvents();

    const QColor text = ScopedPalette::dark().color(QPalette::WindowText);
    EXPECT_EQ(banner->headerLabel()->palette().color(QPalette::WindowText), text);
    // Secondary lines use the text color at 55 % opacity, so they have to be derived anew from
    // each theme.
    EXPECT_EQ(banner->hintLabel()->palette().color(QPalette::WindowText), ViewStyle::withAlpha(text, 0.55));
    // The title is drawn in the light text: its brightest pixel is near white, not the dark of a light theme.
    const QImage title = banner->headerLabel()->grab().toImage();
    // Checking the palette alone would miss a label that paints with a color of its own, so the
    // drawn pixels are searched too. Strokes have softened edges, which is why the brightest pixel
    // counts and not a chosen one.
    int brightest = 0;
    for (int y = 0; y < title.height(); ++y)
        for (int x = 0; x < title.width(); ++x)
            brightest = std::max(brightest, qGray(title.pixel(x, y)));
    EXPECT_GT(brightest, 200);
    // The try-out area turns dark with the theme.
    const QImage editor = banner->editor()->grab().toImage();
    EXPECT_LT(qGray(editor.pixel(editor.rect().center())), 60);
    const QImage image = banner->grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("shortcut-instruction-banner-dark")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}

TEST_F(ShortcutInstructionBannerTest, AChangedShortcutShowsAtTheNextLook)
{
    // The mode is set first because the expected texts below are those for holding the key.
    AppSettings::shared().setRecordingMode(RecordingMode::pushToTalk);
    const auto banner = makeBanner();
    clickHeader(*banner);
    const QString before = shortcut.manager.shortcutDisplayString();
    shortcut.manager.setShortcutKeyCode(VirtualKey::space);
    shortcut.manager.setShortcutModifiers(quint32(EventFlags::control));
    const QString after = shortcut.manager.shortcutDisplayString();
    // If both shortcuts had the same text, the checks below would pass on a banner that never
    // refreshed.
    ASSERT_NE(after, before);

    // Hiding and showing is the trigger: the same banner, with no rebuild, has to read the
    // shortcut again when it is next shown.
    banner->hide();
    banner->show();
    const RecordingMode hold = RecordingMode::pushToTalk;
    EXPECT_EQ(banner->headerLabel()->text(), ShortcutInstructionBannerModel::headerText(hold, after));
    // The header button is named by its words, as plain text.
    EXPECT_EQ(banner->headerButton()->accessibleName(), QStringLiteral("Hold down %1 to dictate").arg(after));
    EXPECT_EQ(banner->stepLabel(2)->text(), ShortcutInstructionBannerModel::stepText(2, hold, after));
    EXPECT_EQ(banner->hintLabel()->text(), ShortcutInstructionBannerModel::hintText(hold, after));
}

// Unlike a changed shortcut, a changed mode has to appear while the banner stays visible, without
// being hidden first.
TEST_F(ShortcutInstructionBannerTest, TheTextsFollowTheRecordingModeWhileShown)
{
    AppSettings& settings = AppSettings::shared();
    settings.setRecordingMode(RecordingMode::pushToTalk);
    const auto banner = makeBanner();
    clickHeader(*banner);
    const QString key = shortcut.manager.shortcutDisplayString();
    // The labels are read anew on each call, so the same lambda serves before and after a change.
    // The header is compared through its accessible name, which is free of markup.
    const auto texts = [&] {
        return QStringList { banner->headerButton()->accessibleName(), banner->stepLabel(2)->text(),
            banner->stepLabel(3)->text(), banner->hintLabel()->text() };
    };
    const auto expected = [&](RecordingMode mode) {
        using Model = ShortcutInstructionBannerModel;
        return QStringList { Model::headerPlainText(mode, key), Model::stepText(2, mode, key),
            Model::stepText(3, mode, key), Model::hintText(mode, key) };
    };
    // The starting texts are asserted first, so that the later comparisons show a real change.
    ASSERT_EQ(texts(), expected(RecordingMode::pushToTalk));

    // Changed in the menu card while the home page stays in view.
    settings.setRecordingMode(RecordingMode::toggle);
    // No events are processed after the setter, so the banner must have updated within that call.
    EXPECT_EQ(texts(), expected(RecordingMode::toggle));
    // The visible header carries markup and is not among the texts above, so it is compared on its
    // own.
    EXPECT_EQ(banner->headerLabel()->text(), ShortcutInstructionBannerModel::headerText(RecordingMode::toggle, key));
    settings.setRecordingMode(RecordingMode::pushToTalk);
    EXPECT_EQ(texts(), expected(RecordingMode::pushToTalk));
}

// Insertion into the application's own field takes a different path from other windows: the text
// goes straight in, with no use of the clipboard and no simulated keystrokes.
TEST_F(ShortcutInstructionBannerTest, ADictationAimedAtTheTryOutAreaLandsThereWithoutTheClipboard)
{
    InMemoryKeychainStore keychain;
    AppSettings settings(UserDefaults::standard(), keychain, env.clock());
    FakePasteboard pasteboard;
    FakeKeySynthesizer keys;
    FakeScreenContext screen;
    FakeWorkspace workspace;
    SerialQueue typingQueue(QStringLiteral("com.sayloren.typing"));
    DesktopTextInsertion insertion(
        { pasteboard, keys, screen, workspace, shortcut.accessibility, env.clock(), typingQueue });

    const auto banner = makeBanner();
    clickHeader(*banner);
    banner->activateWindow();
    banner->editor()->setFocus();
    // Activation and focus arrive through the event loop, so the test waits until Qt reports the
    // editor as the focus object before it dictates.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusObject() == banner->editor(); }));
    keys.setFocus({ 0x2a00003, true });
    // Something of the user's is put on the clipboard first, so that any use of it during the
    // insertion can be noticed.
    pasteboard.copyTextFromOtherApplication(QStringLiteral("user's"));

    // The target is taken once, while the editor has the focus, and reused below. The later
    // insertions thus aim at the same window after the focus has changed.
    const TargetWindow ours = insertion.frontWindow();
    CallbackResult<InsertionResult> result;
    insertion.insertText(QStringLiteral("Testing my microphone."), ours, result.callback());
    ASSERT_TRUE(result.wait());
    EXPECT_TRUE(result.value()->reachedWindow());
    // Trimming allows for white space that the insertion may put around the text.
    EXPECT_EQ(banner->editor()->toPlainText().trimmed(), QStringLiteral("Testing my microphone."));
    EXPECT_FALSE(banner->hintLabel()->isVisible());
    EXPECT_TRUE(banner->clearButton()->isVisible());
    EXPECT_EQ(pasteboard.string(), QStringLiteral("user's"));
    // An unchanged text alone could also mean that the clipboard was borrowed and restored. The
    // empty list of calls rules that out.
    EXPECT_EQ(pasteboard.calls, QStringList());
    EXPECT_EQ(keys.calls(), QStringList());

    // Where the focus is on no field that takes text, or left our window since the take stopped,
    // the text waits on the clipboard as for any window that cannot receive it.
    const QString before = banner->editor()->toPlainText();
    const auto insertAt = [&](const QString& text) {
        CallbackResult<InsertionResult> done;
        insertion.insertText(text, ours, done.callback());
        EXPECT_TRUE(done.wait());
        // If no result arrives, a default one is returned in place of reading an empty optional,
        // and the failed wait has already been recorded.
        return done.value().value_or(InsertionResult {});
    };
    // The expected outcome of the three cases below: no window was reached, and the text is on the
    // clipboard.
    const InsertionResult onClipboard { std::nullopt, true };
    // The editor still has the focus here, so being read-only is by itself enough to turn the text
    // away.
    banner->editor()->setReadOnly(true);
    EXPECT_EQ(insertAt(QStringLiteral("read only")), onClipboard);
    banner->editor()->setReadOnly(false);
    banner->headerButton()->setFocus();
    // Without this wait the insertion could still find the editor focused and writable, and would
    // type into it.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusObject() == banner->headerButton(); }));
    EXPECT_EQ(insertAt(QStringLiteral("on a button")), onClipboard);
    banner->editor()->setFocus();
    // The editor is writable again and gets Qt's focus back. What differs from the first insertion
    // is the focus reported by the fake key synthesizer, and that must be enough to keep the text
    // out.
    keys.setFocus({ 0x4c00002, false });
    EXPECT_EQ(insertAt(QStringLiteral("elsewhere")), onClipboard);
    EXPECT_EQ(banner->editor()->toPlainText(), before);
    // Each text that could not be placed replaces the one before, so the last of the three remains
    // and the user's own is gone.
    EXPECT_EQ(pasteboard.string(), QStringLiteral("elsewhere"));
}

} // namespace
