/*
 * Checks how DesktopTextInsertion brings text into another application's window: with a paste key,
 * with typed keys, or, when neither reaches the window, by leaving the text on the clipboard with
 * a notice. The object under test runs against fakes, so a test arranges focus, front application
 * and clipboard, asks for an insertion, then reads the recorded key calls and the clipboard.
 * Typing runs on a serial queue and answers through a callback, so tests wait for a result or
 * settle the queue before they look. The user's clipboard is restored by the test clock, which
 * tests advance by hand. Text typed ahead goes through typeStreamedPrologue, then
 * takeRemainderAfterPrologue, whose result is handed to insertInWordGroups.
 */
#include "services/text/DesktopTextInsertion.h"

#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "services/text/TextPreparation.h"
#include "support/CallbackResult.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeKeySynthesizer.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeScreenContext.h"
#include "support/fakes/FakeWorkspace.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

constexpr quint64 kEditor = 0x3a00007;
constexpr quint64 kOtherWindow = 0x4c00002;
// Must match the text FakeKeySynthesizer records for a key call, where the window ID is decimal:
// here "key(9,0x40000)@60817415".
const QString kCtrlV = QStringLiteral("key(9,0x40000)@%1").arg(kEditor);

// Shared setup and the two synchronous wrappers around the callback interface. GoogleTest builds a
// new fixture for each test, so clipboard, recorded keys and notices start afresh.
class DesktopTextInsertionTest : public testing::Test
{
protected:
    DesktopTextInsertionTest()
    {
        // The default scene is one where a plain paste works: the editor has the focus, and the
        // front application is one that takes Ctrl+V. Tests change just the part they are about.
        keys.setFocus({ kEditor, false });
        workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.kde.kate")));
    }

    InsertionResult insertText(const QString& text, TargetWindow target = { kEditor })
    {
        CallbackResult<InsertionResult> result;
        insertion.insertText(text, target, result.callback());
        EXPECT_TRUE(result.wait());
        // After a timeout this returns a default result, which equals kReachedWindow. The
        // EXPECT_TRUE above is therefore what reports a callback that never came, not the caller's
        // comparison.
        return result.value().value_or(InsertionResult {});
    }
    // Same wrapper for the typing path, with groups of three words. The expected key calls in the
    // tests depend on that three: four words make two groups.
    InsertionResult insertInWordGroups(const QString& text, TargetWindow target = { kEditor })
    {
        CallbackResult<InsertionResult> result;
        insertion.insertInWordGroups(text, 3, 0.001, target, result.callback());
        EXPECT_TRUE(result.wait());
        return result.value().value_or(InsertionResult {});
    }
    // Lets queued typing finish and its answers reach the main thread.
    void settle()
    {
        // The order matters: an answer is posted to the main thread by work on the queue, so
        // processing events before the queue is idle could miss it.
        typingQueue.waitUntilIdle();
        QCoreApplication::processEvents();
    }
    // What the editor shows after the keys it received: typed text, BackSpace taking one character.
    QString document() const
    {
        // The greedy group runs to the last ")@" followed by digits, so text that holds
        // parentheses is captured whole: "type( (omw) now)@60817415" gives " (omw) now". The dot
        // has to match line breaks too, or a typed line break would drop out of the result
        // unnoticed.
        static const QRegularExpression typed(
            QStringLiteral("^type\\((.*)\\)@(\\d+)$"), QRegularExpression::DotMatchesEverythingOption);
        QString text;
        // Calls that are neither typed text nor BackSpace, such as a paste key, add nothing. The
        // result is what was typed, so after a successful paste it stays empty.
        for (const QString& call : keys.calls().mid(m_firstCall)) {
            if (const QRegularExpressionMatch match = typed.match(call); match.hasMatch())
                text += match.captured(1);
            else if (call.startsWith(QStringLiteral("key(51,")))
                text.chop(1);
        }
        return text;
    }
    // Starts a new editor session: keys counted from here, focus on the editor, keys available.
    void resetKeys()
    {
        // Earlier calls stay in the fake and are skipped by index, so after a reset a test has to
        // compare keys.calls().mid(m_firstCall), not the whole list. Clipboard, notices, front
        // application and the setTypesCharacters and setTypesExactly settings are not reset here.
        m_firstCall = keys.calls().size();
        keys.setAvailable(true);
        keys.setBeforeKey({});
        keys.setFocus({ kEditor, false });
    }
    // Moves the focus to another window once `keyCount` keys were sent.
    void moveFocusAfter(int keyCount)
    {
        // std::function needs a copyable callable and std::atomic is not copyable, so the counter
        // sits behind a shared_ptr that copies of the hook share. It is atomic because the hook
        // may run on the typing queue's thread.
        auto sent = std::make_shared<std::atomic<int>>(0);
        keys.setBeforeKey([this, sent, keyCount] {
            // fetch_add returns the count before this key, so with keyCount 11 the focus moves
            // just before the twelfth key, and eleven have gone through. Typed text counts once
            // per character here, although calls() records one entry per group. The equality makes
            // the move happen once.
            if (sent->fetch_add(1) == keyCount)
                keys.setFocus({ kOtherWindow, false });
        });
    }

    // Members are built in this order and destroyed in reverse. The insertion takes the fakes, the
    // clock, the queue and a callback that appends to notices, so it has to stay last: it is then
    // built after them and gone before them.
    TestEnvironment env;
    FakePasteboard pasteboard;
    FakeKeySynthesizer keys;
    FakeScreenContext screen;
    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    QStringList notices;
    SerialQueue typingQueue { QStringLiteral("com.sayloren.typing") };
    // Index into keys.calls() where the current editor session begins; document() ignores what
    // lies before it.
    qsizetype m_firstCall = 0;
    // The notice callback joins title and body with " | ", so a test can compare a whole notice as
    // one string.
    DesktopTextInsertion insertion { { pasteboard, keys, screen, workspace, accessibility, env.clock(), typingQueue,
        [this](const QString& title, const QString& body) { notices << title + QStringLiteral(" | ") + body; } } };
};

// A default result means no error and nothing left on the clipboard for the user. An insertion of
// empty text gives the same result.
const InsertionResult kReachedWindow {};
// The text did not reach the window but waits on the clipboard. The first field stays empty
// because this is no error; missing permission is the case that fills it.
const InsertionResult kOnClipboard { std::nullopt, true };

// The user's clipboard holds three formats of different kinds, so a restore that brought back the
// plain text alone would fail the comparison.
TEST_F(DesktopTextInsertionTest, PasteSendsCtrlVToTheTargetAndRestoresEveryFormatOfTheUsersClipboard)
{
    const Pasteboard::Contents image { { QStringLiteral("image/png"), QByteArray("\x89PNG\r\n", 6) },
        { QStringLiteral("text/uri-list"), QByteArray("file:///home/u/a.png\r\n") },
        { QStringLiteral("text/plain"), QByteArray("a.png") } };
    pasteboard.copyFromOtherApplication(image);

    EXPECT_EQ(insertText(QStringLiteral("Hello there")), kReachedWindow);
    EXPECT_EQ(keys.calls(), QStringList { kCtrlV });
    // The application fetches the text after Ctrl+V; the clipboard holds it until the restore.
    env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs - 1);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("Hello there"));
    env.clock().advance(1);
    EXPECT_EQ(pasteboard.contents(), image);
    EXPECT_TRUE(notices.isEmpty());
}

// Uses insertText, which pastes elsewhere, to show that the front application decides between the
// two paste keys and typing. The last entry is an ordinary editor that keeps Ctrl+V, so a rule
// that took every application for a terminal would fail.
TEST_F(DesktopTextInsertionTest, TerminalsGetThePasteKeysTheyListenToOrTypedText)
{
    const QString ctrlShiftV = QStringLiteral("key(9,0x60000)@%1").arg(kEditor);
    const QString typed; // no paste key: the text is typed
    const QList<std::pair<const char*, QString>> cases { { "gnome-terminal-server", ctrlShiftV },
        { "org.kde.konsole", ctrlShiftV }, { "Xfce4-terminal", ctrlShiftV }, { "Tilix", ctrlShiftV },
        { "Terminator", ctrlShiftV }, { "st-256color", ctrlShiftV }, { "Mate-terminal", ctrlShiftV },
        { "Lxterminal", ctrlShiftV }, { "qterminal", ctrlShiftV }, { "foot", ctrlShiftV },
        { "com.mitchellh.ghostty", ctrlShiftV }, { "kitty", ctrlShiftV }, { "Alacritty", ctrlShiftV },
        { "org.wezfurlong.wezterm", ctrlShiftV }, { "XTerm", typed }, { "UXTerm", typed }, { "URxvt", typed },
        { "org.kde.kate", kCtrlV } };
    for (const auto& [linuxId, expected] : cases) {
        SCOPED_TRACE(linuxId);
        resetKeys();
        const QStringList ids { QString::fromLatin1(linuxId) };
        // The application is built with Workspace's own lookups from the window's IDs, so the
        // table also checks which paste shortcut belongs to which ID. Writing the shortcut in by
        // hand would leave that part untested.
        workspace.setFrontmostApplication(RunningApplication {
            Workspace::bundleIdentifierFor(ids), ids.first(), 3, Workspace::pasteShortcutFor(ids) });
        EXPECT_EQ(insertText(QStringLiteral("ls -la")), kReachedWindow);
        if (expected.isEmpty()) {
            EXPECT_EQ(document(), QStringLiteral("ls -la"));
            // The right text in document() does not rule out an extra paste key, because
            // document() skips such calls. This line does.
            EXPECT_FALSE(keys.calls().mid(m_firstCall).join(' ').contains(QStringLiteral("key(9,")));
        } else {
            EXPECT_EQ(keys.calls().mid(m_firstCall), QStringList { expected });
        }
    }
}

TEST_F(DesktopTextInsertionTest, TextWithLineBreaksIsNeverTypedKeyByKey)
{
    const QString bullets = QStringLiteral("- Budget agreed\n- Launch date agreed");
    // Counts the calls of the current session that carry a line break. A group typed with its line
    // break would be recorded as one call holding the character, so zero means none was sent as
    // text.
    const auto returns = [this] {
        int count = 0;
        for (const QString& call : keys.calls().mid(m_firstCall))
            count += call.contains(QLatin1Char('\n')) || call.contains(QLatin1Char('\r')) ? 1 : 0;
        return count;
    };

    // Where text is typed in word groups it is pasted.
    EXPECT_EQ(insertInWordGroups(bullets), kReachedWindow);
    EXPECT_EQ(keys.calls(), QStringList { kCtrlV });
    EXPECT_EQ(pasteboard.string(), bullets);

    // Where no key pastes, it is typed on one line: a typed Return would run each line.
    for (const char* xterm : { "XTerm", "UXTerm" }) {
        SCOPED_TRACE(xterm);
        resetKeys();
        const QStringList ids { QString::fromLatin1(xterm) };
        workspace.setFrontmostApplication(RunningApplication {
            Workspace::bundleIdentifierFor(ids), ids.first(), 3, Workspace::pasteShortcutFor(ids) });
        // The added "\r\n\r\n" is a run of four control characters, yet one space is expected in
        // its place: a whole run of breaks becomes a single space, not one space per character.
        EXPECT_EQ(insertInWordGroups(bullets + QStringLiteral("\r\n\r\n- Next: ship")), kReachedWindow);
        EXPECT_EQ(document(), QStringLiteral("- Budget agreed - Launch date agreed - Next: ship"));
        // No reset before this second insertion, so returns() covers both ways in,
        // insertInWordGroups and insertText.
        EXPECT_EQ(insertText(bullets), kReachedWindow);
        EXPECT_EQ(returns(), 0);
        // Nor is a tab typed there: a shell completes the word before it.
        resetKeys();
        // Tabs and line breaks in one run count together: the "\n\t\n" between "Value" and "-
        // Next" also becomes one space.
        EXPECT_EQ(insertText(QStringLiteral("Name\tValue\n\t\n- Next")), kReachedWindow);
        EXPECT_EQ(document(), QStringLiteral("Name Value - Next"));
    }

    // A browser whose paste failed gets the text on the clipboard, not typed.
    resetKeys();
    workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.mozilla.firefox")));
    // Moves the focus before each key, so the Ctrl+V finds another window in front and fails. Text
    // on one line could then be typed instead, as the browser test further down shows; these
    // bullets go to the clipboard.
    keys.setBeforeKey([this] { keys.setFocus({ kOtherWindow, false }); });
    EXPECT_EQ(insertText(bullets), kOnClipboard);
    EXPECT_EQ(returns(), 0);
    EXPECT_EQ(pasteboard.string(), bullets);

    // Nor is such a prologue typed ahead.
    resetKeys();
    workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.kde.kate")));
    insertion.typeStreamedPrologue(QStringLiteral("first line\nsecond"), { kEditor });
    // typeStreamedPrologue has no callback to wait for. Without settling first, the check for no
    // keys could pass simply because the queue had not run yet.
    settle();
    EXPECT_EQ(keys.calls().mid(m_firstCall), QStringList());
}

// Both halves end with the restore delay fully passed. In the second, the clock moves 100 ms, the
// user copies, and then the whole delay follows, so the time of the pending restore is certainly
// over when the copy is checked.
TEST_F(DesktopTextInsertionTest, RestoreLeavesANewerCopyAloneAndEmptiesAClipboardThatWasEmpty)
{
    // Nothing on the clipboard before: nothing after.
    insertText(QStringLiteral("first"));
    env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
    EXPECT_EQ(pasteboard.contents(), Pasteboard::Contents {});

    // The user copies within the half second: their copy stays.
    pasteboard.copyTextFromOtherApplication(QStringLiteral("before"));
    insertText(QStringLiteral("second"));
    env.clock().advance(100);
    pasteboard.copyTextFromOtherApplication(QStringLiteral("copied meanwhile"));
    env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("copied meanwhile"));
}

TEST_F(DesktopTextInsertionTest, AClipboardTooLargeToKeepLeavesTheDictationInItsPlace)
{
    // The content is lost to our paste either way; an empty clipboard afterwards would lose the text too.
    pasteboard.copyFromOtherApplication({ { QStringLiteral("image/png"), QByteArray(Pasteboard::kBackupLimit, 'p') },
        { QStringLiteral("text/plain"), QByteArray("shot.png") } });
    EXPECT_EQ(insertText(QStringLiteral("Hello there")), kReachedWindow);
    env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
    EXPECT_EQ(pasteboard.contents(), (Pasteboard::Contents { { QStringLiteral("text/plain"), "Hello there" } }));
    // A restore writes through setContents, so a count of zero shows that none was attempted, not
    // even with a part of the old contents.
    EXPECT_EQ(pasteboard.count("Pasteboard.setContents()"), 0);

    // The next paste backs up our text like any other content, and puts it back.
    EXPECT_EQ(insertText(QStringLiteral("again")), kReachedWindow);
    env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("Hello there"));
}

// The offer adds up to about 81 MiB: 2 for the PNG, 24 for the TIFF, 54 for the bitmap under three
// names, and half a MiB each for the JPEG and the eight icon names. Only the HTML and the PNG are
// expected back.
TEST_F(DesktopTextInsertionTest, AnImageFromAGtkApplicationIsKeptOnceUnderAllItsNames)
{
    // A GTK application offers an image in each format GDK saves, under each name of that format; the
    // uncompressed ones of a 3000x2000 image are 18 MB and more. One PNG is all the restore needs.
    const QByteArray png(2 * 1024 * 1024, 'p');
    const QByteArray bmp(18 * 1024 * 1024, 'b');
    const QByteArray ico(64 * 1024, 'i');
    Pasteboard::Contents offered { { QStringLiteral("text/html"), QByteArray("<img src=\"a.png\">") },
        { QStringLiteral("image/png"), png }, { QStringLiteral("image/jpeg"), QByteArray(512 * 1024, 'j') },
        { QStringLiteral("image/tiff"), QByteArray(24 * 1024 * 1024, 't') } };
    for (const char* name : { "image/bmp", "image/x-bmp", "image/x-MS-bmp" })
        offered.append({ QString::fromLatin1(name), bmp });
    for (const char* name : { "image/x-icon", "image/x-ico", "image/x-win-bitmap", "image/vnd.microsoft.icon",
             "application/ico", "image/ico", "image/icon", "text/ico" })
        offered.append({ QString::fromLatin1(name), ico });
    pasteboard.copyFromOtherApplication(offered);

    EXPECT_EQ(insertText(QStringLiteral("Hello there")), kReachedWindow);
    env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
    EXPECT_EQ(pasteboard.contents(), (Pasteboard::Contents { offered.at(0), { QStringLiteral("image/png"), png } }));
}

TEST_F(DesktopTextInsertionTest, PastesInQuickSuccessionGiveBackTheUsersOwnClipboard)
{
    pasteboard.copyTextFromOtherApplication(QStringLiteral("user's original"));
    // Each Ctrl+V finds its own text on the clipboard, even when the second paste is asked for at once.
    QStringList pastedTexts;
    // The hook runs before a key is sent, so it records what the application would fetch for that
    // very Ctrl+V.
    keys.setBeforeKey([this, &pastedTexts] { pastedTexts << pasteboard.string().value_or(QString()); });
    CallbackResult<InsertionResult> one;
    CallbackResult<InsertionResult> two;
    insertion.insertText(QStringLiteral("one"), { kEditor }, one.callback());
    // Asked for before the first paste has answered. If the second paste took "one" for the user's
    // content and backed it up, the restore below would bring back "one" instead of the original.
    insertion.insertText(QStringLiteral("two"), { kEditor }, two.callback());
    ASSERT_TRUE(one.wait() && two.wait());
    EXPECT_EQ(pastedTexts, (QStringList { "one", "two" }));
    env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("user's original"));

    // A copy made between two pastes is what the later restore gives back.
    insertText(QStringLiteral("three"));
    // The copy replaces "three" before its restore is due. The backup taken for "three" is then
    // out of date, and the paste of "four" has to take a new one.
    pasteboard.copyTextFromOtherApplication(QStringLiteral("copied between"));
    insertText(QStringLiteral("four"));
    env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("copied between"));
}

TEST_F(DesktopTextInsertionTest, TextLeftOnTheClipboardWhileAPasteWaitsIsWrittenAfterThatPaste)
{
    pasteboard.copyTextFromOtherApplication(QStringLiteral("user's original"));
    QStringList pastedTexts;
    keys.setBeforeKey([this, &pastedTexts] { pastedTexts << pasteboard.string().value_or(QString()); });
    // The earlier take's typing finds its window gone and leaves its text on the clipboard, while the
    // next take's paste waits for its Ctrl+V.
    std::optional<InsertionResult> typed, pasted;
    // Calls the insertion directly, because the fixture's wrappers would wait for the first
    // result, and the two requests have to be under way together. The target is a window without
    // the focus, so this typing cannot reach it.
    insertion.insertInWordGroups(
        QStringLiteral("earlier take"), 3, 0.001, { kOtherWindow }, [&typed](const InsertionResult& r) { typed = r; });
    insertion.insertText(QStringLiteral("next take"), { kEditor }, [&pasted](const InsertionResult& r) { pasted = r; });
    ASSERT_TRUE(waitUntil([&] { return typed && pasted; }));

    EXPECT_EQ(*typed, kOnClipboard);
    EXPECT_EQ(*pasted, kReachedWindow);
    EXPECT_EQ(pastedTexts.last(), QStringLiteral("next take"));
    env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
    // Text left for the user takes the place of the backup: the clipboard ends with "earlier
    // take", as the notice promised, and not with "user's original".
    EXPECT_EQ(pasteboard.string(), QStringLiteral("earlier take"));
    EXPECT_EQ(notices, QStringList { "Text Copied to Clipboard | Press Ctrl+V to paste: earlier take..." });
}

TEST_F(DesktopTextInsertionTest, QuittingStopsTypingThatIsStillUnderWay)
{
    // Characters the layout lacks take a while each, so a long dictation types for many seconds.
    keys.setBeforeKey([] { QThread::msleep(5); });
    const QString text = QStringLiteral("x ").repeated(1000);
    // The queue lives outside the block that holds the insertion, so it outlasts it. Work still
    // queued at that moment gets its chance to run, and the test can see that it types nothing.
    SerialQueue queue(QStringLiteral("com.sayloren.typing"));
    bool completed = false;
    {
        DesktopTextInsertion quitting({ pasteboard, keys, screen, workspace, accessibility, env.clock(), queue });
        quitting.insertInWordGroups(
            text, 3, 0.0, { kEditor }, [&completed](const InsertionResult&) { completed = true; });
        ASSERT_TRUE(waitUntil([this] { return !keys.typed().isEmpty(); }));
    }
    const qsizetype typedAtQuit = keys.typed().size();
    queue.waitUntilIdle();
    // Fewer than 1000 of the 2000 characters shows that typing was cut short. Had it already
    // finished, the next check would hold without proving anything.
    EXPECT_LT(typedAtQuit, text.size() / 2);
    EXPECT_EQ(keys.typed().size(), typedAtQuit);
    // Delivers answers that may have been posted before the object was gone; the callback must not
    // run even then.
    QCoreApplication::processEvents();
    EXPECT_FALSE(completed);
}

// Words are what stands between spaces, so "tab\tinside" and "line\nbreak" count as one word each
// and fill a group of two. Runs of spaces shrink to one, and spaces at the ends are dropped,
// although insertInWordGroups does type a space that ends the text.
TEST_F(DesktopTextInsertionTest, WordGroupsSplitAtSpacesOnly)
{
    const QList<std::tuple<QString, int, QStringList>> cases {
        { "one two three four five six seven", 3, { "one two three", "four five six", "seven" } },
        { "  two  spaces ", 3, { "two spaces" } },
        { "tab\tinside line\nbreak end", 2, { "tab\tinside line\nbreak", "end" } },
        { "   ", 3, {} },
        { "", 3, {} },
    };
    for (const auto& [text, perGroup, groups] : cases)
        EXPECT_EQ(DesktopTextInsertion::wordGroups(text, perGroup), groups) << text.toStdString();
}

TEST_F(DesktopTextInsertionTest, WordGroupTypingReachesTheTargetWholeAndLeavesTheClipboardAlone)
{
    pasteboard.copyTextFromOtherApplication(QStringLiteral("kept"));
    const QString text = QStringLiteral("Grüße  aus 👋🏽 Köln,\tbis bald");
    EXPECT_EQ(insertInWordGroups(text), kReachedWindow);
    EXPECT_EQ(document(), QStringLiteral("Grüße aus 👋🏽 Köln,\tbis bald"));
    // One call for each group, so the keyboard is looked at once a group rather than once a key.
    EXPECT_EQ(keys.calls(),
        (QStringList { QStringLiteral("type(Grüße aus 👋🏽)@%1").arg(kEditor),
            QStringLiteral("type( Köln,\tbis bald)@%1").arg(kEditor) }));
    // The copy that set up this test is not among the recorded calls, so an empty list means
    // typing made none of its own, not even a backup.
    EXPECT_TRUE(pasteboard.calls.isEmpty());

    // Nothing to type: success without a key; spaces alone type nothing either.
    const int before = static_cast<int>(keys.calls().size());
    EXPECT_EQ(insertInWordGroups(QString()), kReachedWindow);
    EXPECT_EQ(insertInWordGroups(QStringLiteral("   ")), kReachedWindow);
    EXPECT_EQ(keys.calls().size(), before);
}

TEST_F(DesktopTextInsertionTest, SpaceAfterATypedDictationKeepsTheNextOneApart)
{
    EXPECT_EQ(insertInWordGroups(QStringLiteral("Send the quarterly report. ")), kReachedWindow);
    EXPECT_EQ(insertInWordGroups(QStringLiteral("Thanks. ")), kReachedWindow);
    // No reset between the two insertions, so document() shows them side by side, as the user
    // would see them.
    EXPECT_EQ(document(), QStringLiteral("Send the quarterly report. Thanks. "));
}

// The first three entries have no application ID and count by name alone. "firefox" appears with
// and without its ID and gives opposite answers, so there it is the ID that decides.
TEST_F(DesktopTextInsertionTest, BrowsersAreKnownByNameAndOnLinuxByApplicationId)
{
    const QList<std::tuple<QString, std::optional<QString>, bool>> cases {
        { "Google Chrome Canary", std::nullopt, true },
        { "Arcade Tracker", std::nullopt, true },
        { "Edge Detector", std::nullopt, true },
        { "firefox", QStringLiteral("org.mozilla.firefox"), true },
        { "Google-chrome", QStringLiteral("com.google.Chrome"), true },
        { "brave-browser", QStringLiteral("com.brave.Browser"), true },
        { "firefox", std::nullopt, false },
        { "kate", QStringLiteral("org.kde.kate"), false },
    };
    for (const auto& [name, bundleIdentifier, browser] : cases) {
        workspace.setFrontmostApplication(RunningApplication { bundleIdentifier, name, 42 });
        EXPECT_EQ(insertion.isBrowserInFront(), browser) << name.toStdString();
    }
    workspace.setFrontmostApplication(std::nullopt);
    EXPECT_FALSE(insertion.isBrowserInFront());
}

TEST_F(DesktopTextInsertionTest, BrowsersGetAPasteAndTypingOnlyWhenThePasteFails)
{
    workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.mozilla.firefox")));
    EXPECT_EQ(insertInWordGroups(QStringLiteral("one two three four")), kReachedWindow);
    EXPECT_EQ(keys.calls(), QStringList { kCtrlV });

    // No prologue is typed ahead into a browser.
    insertion.typeStreamedPrologue(QStringLiteral("typed ahead"), { kEditor });
    settle();
    EXPECT_EQ(keys.calls(), QStringList { kCtrlV });
    EXPECT_EQ(insertion.streamedPrologue(), QString());

    // The focus is away at the Ctrl+V and back for the typing that follows.
    keys.setBeforeKey([this, first = std::make_shared<bool>(true)] {
        keys.setFocus({ *first ? kOtherWindow : kEditor, false });
        *first = false;
    });
    EXPECT_EQ(insertText(QStringLiteral("typed é")), kReachedWindow);
    EXPECT_EQ(document(), QStringLiteral("typed é"));
}

// The editor has to end up showing the final text, whatever was typed ahead. For "Hello wrld" the
// two texts agree up to "Hello w", so "rld" has to be taken back with BackSpace before "orld now"
// can follow; this is why document() applies BackSpace.
TEST_F(DesktopTextInsertionTest, PrologueIsTypedAheadAndTheRestFollowsWithItsSpace)
{
    const TargetWindow editor { kEditor };
    const QList<std::tuple<QString, QString, QString>> cases {
        // prologue, final text, what the editor shows
        { "Hello world", "Hello world how are you", "Hello world how are you" },
        { "Hello world ", "Hello world how are you", "Hello world how are you" },
        { "Hello wrld", "Hello world now", "Hello world now" },
        { "Good morning", "Good morning, team", "Good morning, team" },
        // The space added after the dictation is all that is left, or ends the rest.
        { "Hello world", "Hello world ", "Hello world " },
        { "Hello world ", "Hello world ", "Hello world " },
        { "Hello world", "Hello world how are you ", "Hello world how are you " },
    };
    for (const auto& [prologue, finalText, shown] : cases) {
        resetKeys();
        insertion.typeStreamedPrologue(prologue, editor);
        // Read at once, without settling: the prologue is remembered when it is accepted, spaces
        // included, not when its keys have been sent.
        EXPECT_EQ(insertion.streamedPrologue(), prologue);
        const QString rest = insertion.takeRemainderAfterPrologue(finalText, editor);
        EXPECT_EQ(insertInWordGroups(rest), kReachedWindow);
        EXPECT_EQ(document(), shown) << prologue.toStdString();
    }
}

// A prologue that is not accepted leaves streamedPrologue() empty. The full dictation then goes in
// with one paste, and no part of it appears twice.
TEST_F(DesktopTextInsertionTest, WhereKeysCarryNoCharactersDictationsArePastedWhole)
{
    keys.setTypesCharacters(false);
    insertion.typeStreamedPrologue(QStringLiteral("Hello world"), { kEditor });
    EXPECT_EQ(insertion.streamedPrologue(), QString());
    EXPECT_EQ(insertInWordGroups(QStringLiteral("Hello world how are you")), kReachedWindow);
    EXPECT_EQ(keys.calls(), QStringList { kCtrlV });
    EXPECT_EQ(pasteboard.string(), QStringLiteral("Hello world how are you"));
}

TEST_F(DesktopTextInsertionTest, TextTheKeysCannotTypeExactlyIsPasted)
{
    const TargetWindow editor { kEditor };
    // resetKeys() leaves this rule in place, so it also governs the second half of the test.
    keys.setTypesExactly([](const QString& text) { return !text.contains(QStringLiteral("東京")); });
    // Not typed ahead: the whole dictation is pasted at the end.
    insertion.typeStreamedPrologue(QStringLiteral("東京 is"), editor);
    EXPECT_EQ(insertion.streamedPrologue(), QString());
    // With no prologue typed, takeRemainderAfterPrologue hands back the whole final text.
    EXPECT_EQ(insertInWordGroups(insertion.takeRemainderAfterPrologue(QStringLiteral("東京 is far"), editor)),
        kReachedWindow);
    EXPECT_EQ(keys.calls(), QStringList { kCtrlV });
    EXPECT_EQ(pasteboard.string(), QStringLiteral("東京 is far"));

    // After a typed-ahead start the rest is pasted with the space between the two.
    resetKeys();
    insertion.typeStreamedPrologue(QStringLiteral("Hello world "), editor);
    EXPECT_EQ(insertInWordGroups(insertion.takeRemainderAfterPrologue(QStringLiteral("Hello world 東京"), editor)),
        kReachedWindow);
    // The prologue was given with a space at its end, but the editor shows none. The space travels
    // with the rest instead, which is why " 東京" is pasted with it in front.
    EXPECT_EQ(document(), QStringLiteral("Hello world"));
    EXPECT_EQ(keys.calls().last(), kCtrlV);
    EXPECT_EQ(pasteboard.string(), QStringLiteral(" 東京"));
}

TEST_F(DesktopTextInsertionTest, FocusLostWhileTypingLeavesTheExactRestOnTheClipboard)
{
    // "one two thr" is eleven characters, so the focus goes in the middle of the first group's
    // last word. The text on the clipboard has to begin at the next character, "ee", and not at a
    // word or group boundary.
    moveFocusAfter(11);
    EXPECT_EQ(insertInWordGroups(QStringLiteral("one two three four five six seven")), kOnClipboard);
    EXPECT_EQ(document(), QStringLiteral("one two thr"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("ee four five six seven"));
    EXPECT_EQ(notices, QStringList { "Text Copied to Clipboard | Press Ctrl+V to paste: ee four five six seven..." });

    // Lost during the prologue: what it did not type goes with the rest.
    resetKeys();
    moveFocusAfter(5);
    insertion.typeStreamedPrologue(QStringLiteral("Hello world"), { kEditor });
    // Five characters, "Hello", arrive before the focus moves. The remainder is measured from what
    // was really typed, not from the prologue that was asked for, so " world" is part of it again.
    const QString rest = insertion.takeRemainderAfterPrologue(QStringLiteral("Hello world how are you"), { kEditor });
    EXPECT_EQ(insertInWordGroups(rest), kOnClipboard);
    EXPECT_EQ(document(), QStringLiteral("Hello"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral(" world how are you"));
}

TEST_F(DesktopTextInsertionTest, WithoutAWindowToTypeIntoTheTextGoesToTheClipboardWithANotice)
{
    // One way for a window to be out of reach: arrange sets the scene, target is where the text
    // was meant to go, and expected is the result for both insertion calls.
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        TargetWindow target;
        InsertionResult expected;
    };
    const QList<Case> cases {
        { "no trust", [this] { accessibility.trust = AccessibilityTrust::noDisplay; }, { kEditor },
            { TextInsertionError::noPermission, true } },
        { "unknown target", [] {}, {}, kOnClipboard },
        { "our own window",
            [this] {
                keys.setFocus({ kEditor, true });
            },
            { kEditor }, kOnClipboard },
        { "focus moved away",
            [this] {
                keys.setFocus({ kOtherWindow, false });
            },
            { kEditor }, kOnClipboard },
        { "no keys here", [this] { keys.setAvailable(false); }, { kEditor }, kOnClipboard },
        // No key goes to our windows: the permission to send keys is no reason for the clipboard.
        { "our own window with no field, without trust",
            [this] {
                keys.setFocus({ kEditor, true });
                accessibility.trust = AccessibilityTrust::noDisplay;
            },
            { 0, true }, kOnClipboard },
    };
    for (const Case& c : cases) {
        for (const bool grouped : { false, true }) {
            // Everything a case may change is put back before arrange runs; done afterwards, it
            // would undo the case. The clipboard gets the user's text again, so that a wrong
            // restore would show.
            accessibility.trust = AccessibilityTrust::trusted;
            resetKeys();
            notices.clear();
            pasteboard.copyTextFromOtherApplication(QStringLiteral("user's"));
            c.arrange();
            const InsertionResult result = grouped ? insertInWordGroups(QStringLiteral("hello"), c.target)
                                                   : insertText(QStringLiteral("hello"), c.target);
            EXPECT_EQ(result, c.expected) << c.name << " grouped=" << grouped;
            EXPECT_EQ(document(), QString()) << c.name;
            EXPECT_EQ(pasteboard.string(), QStringLiteral("hello")) << c.name;
            EXPECT_EQ(notices, QStringList { "Text Copied to Clipboard | Press Ctrl+V to paste: hello..." }) << c.name;
            // The clipboard keeps the text: no restore puts the user's content back over it.
            env.clock().advance(DesktopTextInsertion::restoreAfterPasteMs);
            EXPECT_EQ(pasteboard.string(), QStringLiteral("hello")) << c.name;
        }
    }
    // Without trust nothing is typed ahead either.
    accessibility.trust = AccessibilityTrust::noDisplay;
    // A take aimed at our window that came to nothing has nothing to tell.
    notices.clear();
    for (const bool grouped : { false, true }) {
        const InsertionResult result
            = grouped ? insertInWordGroups(QString(), { 0, true }) : insertText(QString(), { 0, true });
        // The same target sent "hello" to the clipboard above. Empty text counts as success
        // instead, and the user's clipboard is not replaced with nothing.
        EXPECT_EQ(result, InsertionResult {}) << "grouped=" << grouped;
    }
    EXPECT_EQ(notices, QStringList());
    insertion.typeStreamedPrologue(QStringLiteral("typed ahead"), { kEditor });
    settle();
    EXPECT_EQ(insertion.streamedPrologue(), QString());
}

// "naïve text that is longer than" is exactly thirty characters, with the "ï" counted as one.
// Counting UTF-8 bytes would stop one letter sooner, at "tha".
TEST_F(DesktopTextInsertionTest, NoticeShowsTheFirstThirtyCharacters)
{
    EXPECT_EQ(
        DesktopTextInsertion::clipboardNoticeBody(QStringLiteral("naïve text that is longer than thirty characters")),
        QStringLiteral("Press Ctrl+V to paste: naïve text that is longer than..."));
}

// The focus comes from the key synthesizer and the title from the screen's window list, matched by
// window ID. An empty title gives no title, and so does having no focus. When the focus is in one
// of our windows, the target carries the flag and the ID 0, even though the focus named a window.
TEST_F(DesktopTextInsertionTest, FrontWindowAndTitleComeFromTheFocusedWindow)
{
    screen.windows = { { kEditor, QStringLiteral("org.kde.kate"), QStringLiteral("notes.txt — Kate"), true },
        { kOtherWindow, std::nullopt, QString(), true } };
    EXPECT_EQ(insertion.frontWindow(), TargetWindow { kEditor });
    EXPECT_EQ(insertion.focusedWindowTitle(), QStringLiteral("notes.txt — Kate"));
    keys.setFocus({ kOtherWindow, false });
    EXPECT_EQ(insertion.focusedWindowTitle(), std::nullopt);
    keys.setFocus({ kEditor, true });
    EXPECT_EQ(insertion.frontWindow(), (TargetWindow { 0, true }));
    keys.setFocus({});
    EXPECT_EQ(insertion.focusedWindowTitle(), std::nullopt);
}

// Applied a second time, the replacement would turn this text into "on my way (on my way (omw))
// now".
TEST_F(DesktopTextInsertionTest, TheTextGoesInAsGiven)
{
    // The user's text replacements came with the text: applied here again, a phrase that holds its
    // shortcut would be expanded twice.
    UserDefaults::standard().setValue(TextPreparation::replacementItemsKey,
        QJsonArray { QJsonObject { { "replace", "omw" }, { "with", "on my way (omw)" } } });
    EXPECT_EQ(insertInWordGroups(QStringLiteral("on my way (omw) now")), kReachedWindow);
    EXPECT_EQ(document(), QStringLiteral("on my way (omw) now"));
}

} // namespace
