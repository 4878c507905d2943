/*
 * Covers what lies behind the card's quick actions and its summary rows, without building a
 * widget. The label functions turn a few plain inputs into complete button descriptions. The
 * dictate and copy actions run against fakes that log what was done, and a manual clock drives
 * both the clipboard poll and the expiry of the copied mark. The summary rows are checked as text
 * for different models, devices and totals.
 */
#include "services/text/ClipboardHistoryManager.h"
#include "support/HistoryItems.h"
#include "support/QtPrinters.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeRecordsServices.h"
#include "support/fakes/FakeWorkspace.h"
#include "support/fakes/ManualClock.h"
#include "ui/menubar/MenuCardQuickActionsModel.h"
#include "ui/menubar/MenuCardSummaryModel.h"
#include "ui/menubar/MenuServicesFixture.h"
#include "ui/menubar/SaylorenMenuPresentationState.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace MenuCardQuickActionsModel;
using Source = ClipboardHistoryManager::Entry::Source;

// The elapsed time counts only while recording: the last call passes 12 s with recording off and
// looks just at the badge. Seconds are cut, not rounded, so 75.9 s is "1:15" and not "1:16".
TEST(MenuCardQuickActionsTest, DictateButtonFollowsTheTake)
{
    EXPECT_EQ(dictateButtonLabel(false, 0.0, "Ctrl+Shift+D"),
        (DictateButtonLabel { "mic.fill", "Dictate", "Ctrl+Shift+D", false }));
    EXPECT_EQ(dictateButtonLabel(true, 75.9, "Alt"), (DictateButtonLabel { "stop.fill", "Stop (1:15)", "Alt", true }));
    EXPECT_EQ(dictateButtonLabel(false, 12.0, "").badge, "Alt") << "a shortcut without a name shows the default key";
}

// The first argument says the copy has just been made, the second that there is nothing to copy.
// With nothing to copy the button is disabled and dimmed to 0.45. A fresh copy changes the symbol
// and the title but leaves the button enabled.
TEST(MenuCardQuickActionsTest, CopyLastButtonStates)
{
    EXPECT_EQ(
        copyLastButtonLabel(false, true), (CopyLastButtonLabel { "doc.on.doc", "Copy Last", false, false, 0.45 }));
    EXPECT_EQ(copyLastButtonLabel(false, false), (CopyLastButtonLabel { "doc.on.doc", "Copy Last", false, true, 1.0 }));
    EXPECT_EQ(copyLastButtonLabel(true, false), (CopyLastButtonLabel { "checkmark", "Copied", true, true, 1.0 }));
}

TEST(MenuCardQuickActionsTest, DictateClosesTheMenuAndTogglesOnlyOnceTheMenuIsGone)
{
    ManualClock clock;
    SaylorenMenuPresentationState presentation(clock);
    RecordingMenuActions actions;
    presentation.onDismissMenu = [&] { actions.record(QStringLiteral("dismissMenu")); };
    std::function<void()> whenClosed;
    // The continuation is stored rather than run, which stands for a menu that is still closing.
    // The test decides when the menu counts as gone.
    presentation.onMenuClosed = [&](std::function<void()> next) { whenClosed = std::move(next); };

    dictate(actions, presentation);
    EXPECT_EQ(actions.calls, QStringList { "dismissMenu" }) << "the take started under the open menu";
    // Calling an empty std::function throws, so the test stops here if no continuation was handed
    // over.
    ASSERT_TRUE(whenClosed);
    whenClosed();
    EXPECT_EQ(actions.calls, (QStringList { "dismissMenu", "toggleDictation" }));
}

// Members are built in the order they are declared, whatever the initialiser list says. The clock,
// pasteboard and workspace must therefore stay above the clipboard history, and the clock above
// the presentation state, because these are constructed from them.
class CopyLastTranscriptTest : public testing::Test
{
protected:
    CopyLastTranscriptTest()
        : clipboardHistory(pasteboard, workspace, clock)
        , presentation(clock)
    {
        // In place before monitoring starts, so that there is a frontmost application from the
        // first poll on.
        workspace.setFrontmostApplication(FakeWorkspace::application("org.gnome.TextEditor"));
        clipboardHistory.startMonitoring();
    }

    // Keeps the given order. All items share one date, so "newest" here means first in the list.
    void setHistory(const QStringList& textsNewestFirst)
    {
        QList<TranscriptionHistoryItem> items;
        for (const QString& text : textsNewestFirst) {
            TranscriptionHistoryItem item;
            item.id = QUuid::createUuid();
            item.date = clock.now();
            item.text = text;
            items << item;
        }
        history.setTranscriptions(items);
    }

    void copy() { copyLastTranscript(history, clipboardHistory, presentation); }

    ManualClock clock;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    ClipboardHistoryManager clipboardHistory;
    FakeTranscriptionHistoryManager history;
    SaylorenMenuPresentationState presentation;
};

// The copy records its own history entry with dictation as the source and takes over the
// pasteboard's change count. If it left the count behind, the next poll would take the text for a
// new change and handle it a second time.
TEST_F(CopyLastTranscriptTest, CopiesTheNewestAndThePollDoesNotRecordItAgain)
{
    setHistory({ "newest dictation", "older", "oldest" });
    copy();

    EXPECT_EQ(pasteboard.string(), "newest dictation");
    EXPECT_EQ(presentation.copiedID(), "last");
    ASSERT_EQ(clipboardHistory.entries().size(), 1);
    const ClipboardHistoryManager::Entry entry = clipboardHistory.entries().first();
    EXPECT_EQ(entry.text, "newest dictation");
    EXPECT_EQ(entry.source, Source::dictation);
    EXPECT_EQ(clipboardHistory.lastChangeCount(), pasteboard.changeCount());

    // The clipboard's own report and the next poll find a change already handled.
    QCoreApplication::processEvents();
    clock.advance(ClipboardHistoryManager::kPollIntervalMs);
    ASSERT_EQ(clipboardHistory.entries().size(), 1);
    // Compares the whole entry, not just the number of entries, so replacing it with one from
    // another source would fail too.
    EXPECT_EQ(clipboardHistory.entries().first(), entry);

    clock.advance(SaylorenMenuPresentationState::kCopiedMarkMs);
    EXPECT_EQ(presentation.copiedID(), std::nullopt);
}

// Without a dictation the copied mark is not set either, so the button cannot claim a copy that
// never took place.
TEST_F(CopyLastTranscriptTest, EmptyHistoryDoesNothing)
{
    copy();
    EXPECT_TRUE(pasteboard.calls.isEmpty());
    EXPECT_EQ(presentation.copiedID(), std::nullopt);
    EXPECT_TRUE(clipboardHistory.entries().isEmpty());
}

TEST_F(CopyLastTranscriptTest, ATakeWhoseTranscriptionFailedIsPassedOver)
{
    setHistory({ "the dictation before" });
    const TranscriptionHistoryItem failed = failedTakeAt(clock.now());
    // The failed take goes in front, so the copy has to look past the first item to find the
    // dictation before it.
    history.setTranscriptions(QList<TranscriptionHistoryItem> { failed } + history.transcriptions());
    copy();
    EXPECT_EQ(pasteboard.string(), "the dictation before");

    // With nothing but the failed take there is nothing to copy.
    history.setTranscriptions({ failed });
    // The first copy has already left calls in the log. It is emptied so that the check sees only
    // the second attempt.
    pasteboard.calls.clear();
    copy();
    EXPECT_TRUE(pasteboard.calls.isEmpty());
}

TEST_F(CopyLastTranscriptTest, TextTheClipboardHistoryRefusesIsCopiedAllTheSame)
{
    // One character over the limit, the shortest text that is too long. The other text is only
    // white space, and both must reach the pasteboard unchanged.
    const QString tooLong = QString("x").repeated(ClipboardHistoryManager::kMaximumTextLength + 1);
    for (const QString& text : { QString("  \n "), tooLong }) {
        setHistory({ text });
        copy();
        EXPECT_EQ(pasteboard.string(), text);
        EXPECT_EQ(presentation.copiedID(), "last");
        // The poll gets its chance as well and must not bring in the text that was refused during
        // the copy.
        QCoreApplication::processEvents();
        clock.advance(ClipboardHistoryManager::kPollIntervalMs);
        EXPECT_TRUE(clipboardHistory.entries().isEmpty());
    }
}

// An engine is named by category first and the built-in flag second: the cloud model has that flag
// set and still reads "Cloud API". With neither it is "On-device". No device gives the system
// default microphone.
TEST(MenuCardSummaryTest, Rows)
{
    AIModel local;
    local.name = "Whisper Base";
    AIModel cloud;
    cloud.name = "Deepgram Nova";
    cloud.category = ModelCategory::cloud;
    cloud.isBuiltIn = true;
    AIModel builtIn;
    builtIn.name = "System Speech";
    builtIn.isBuiltIn = true;
    const AudioDevice headset { "42", "USB Headset", "USB", "usb", false };

    using Inputs = MenuCardSummaryModel::Inputs;
    // The lifetime text drops seconds from an hour up: 7505 s is 2 h 5 m 5 s and reads "2h 5m". 59
    // s stays in seconds, 60 s becomes "1m 0s", and -30 is shown as "0s".
    struct Case
    {
        const char* name;
        Inputs inputs;
        QStringList values;
    };
    // The clean-up row names who rewrites: the enhancement in force, not which keys are stored.
    const Case cases[] = {
        { "nothing chosen yet", Inputs {},
            { "Parakeet TDT v3 · On-device", "Off (raw transcript)", "System Default Mic", "0 words · 0s saved" } },
        { "local model, the hosted service rewrites",
            Inputs { local, EnhancementModel::hosted, headset, 12345, 7505.0 },
            { "Whisper Base · On-device", "Enabled · Zero-config Cloud", "USB Headset",
                "12,345 words · 2h 5m saved" } },
        { "cloud model before built-in, Gemini on its key",
            Inputs { cloud, EnhancementModel::gemini25FlashLite, {}, 1, -30.0 },
            { "Deepgram Nova · Cloud API", "Enabled · BYO Key", "System Default Mic", "1 words · 0s saved" } },
        { "built-in model, Groq on its key", Inputs { builtIn, EnhancementModel::groqLlama, {}, 0, 59.0 },
            { "System Speech · Built-in", "Enabled · BYO Key", "System Default Mic", "0 words · 59s saved" } },
        { "rewritten on this computer", Inputs { local, EnhancementModel::localOllama, {}, 0, 60.0 },
            { "Whisper Base · On-device", "Enabled · On-device", "System Default Mic", "0 words · 1m 0s saved" } },
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<MenuCardSummaryModel::Row> rows = MenuCardSummaryModel::rows(c.inputs, english);
        ASSERT_EQ(rows.size(), 4);
        QStringList labels;
        QStringList values;
        for (const MenuCardSummaryModel::Row& row : rows) {
            labels << row.label;
            values << row.value;
        }
        EXPECT_EQ(labels, QStringList({ "Engine", "AI Cleanup", "Input Mic", "Lifetime" }));
        EXPECT_EQ(values, c.values);
    }
    // Checked directly, as no case above uses this model. It shares its wording with the other
    // model that rewrites on the computer.
    EXPECT_EQ(MenuCardSummaryModel::cleanupRoute(EnhancementModel::appleOnDevice), "On-device");
}
