/*
 * Checks what the clipboard history records, skips and drops. The fake pasteboard and workspace
 * play the other applications, and the manual clock drives the poll. A change reaches the manager
 * in two ways: by the pasteboard's report, delivered when events are processed, or by the poll,
 * which finds a change count that differs from the last one handled. Tests of the list's own rules
 * call addEntry directly and so bypass both ways.
 */
#include "services/text/ClipboardHistoryManager.h"

#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeWorkspace.h"
#include "support/fakes/ManualClock.h"

#include <QCoreApplication>
#include <QSignalBlocker>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Source = ClipboardHistoryManager::Entry::Source;

const QString kPlainText = QStringLiteral("text/plain");

// Builds an application from its Linux ids, with the bundle identifier made by Workspace itself.
// The first id serves as the name, and an empty list gives an empty name instead of failing.
RunningApplication linuxApplication(const QStringList& linuxIds)
{
    RunningApplication application;
    application.bundleIdentifier = Workspace::bundleIdentifierFor(linuxIds);
    application.localizedName = linuxIds.value(0);
    return application;
}

class ClipboardHistoryManagerTest : public testing::Test
{
protected:
    // The order matters: the text is on the clipboard before the manager exists, so it counts as
    // older than the launch, and the signal is connected before monitoring starts, so no change to
    // the entries goes uncounted.
    ClipboardHistoryManagerTest()
    {
        workspace.setFrontmostApplication(editor);
        pasteboard.copyTextFromOtherApplication(QStringLiteral("copied before the launch"));
        manager = std::make_unique<ClipboardHistoryManager>(pasteboard, workspace, clock);
        QObject::connect(manager.get(), &ClipboardHistoryManager::entriesChanged, [this] { ++entriesChanges; });
        manager->startMonitoring();
    }

    // Another application copies; the clipboard's report of it is delivered.
    void copy(const Pasteboard::Contents& contents)
    {
        pasteboard.copyFromOtherApplication(contents);
        QCoreApplication::processEvents();
    }
    void copy(const QString& text) { copy({ { kPlainText, text.toUtf8() } }); }

    // The entries' texts in the manager's own order, newest first.
    QStringList texts() const
    {
        QStringList result;
        for (const ClipboardHistoryManager::Entry& entry : manager->entries())
            result << entry.text;
        return result;
    }

    const RunningApplication editor = linuxApplication({ QStringLiteral("org.gnome.TextEditor") });
    ManualClock clock;
    // The manager is built on the clock, pasteboard and workspace, so it is declared after them
    // and destroyed before them.
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    std::unique_ptr<ClipboardHistoryManager> manager;
    int entriesChanges = 0;
};

TEST_F(ClipboardHistoryManagerTest, RecordsEachCopyAsItHappensNewestFirst)
{
    // Time for the poll to run: it must not pick up the older text either.
    clock.advance(5000);
    EXPECT_TRUE(manager->entries().isEmpty()) << "what the clipboard held before the launch is not recorded";

    // Several copies within one second are each seen.
    copy(QStringLiteral("one"));
    copy(QStringLiteral("two"));
    copy(QStringLiteral("  three\n"));
    // The third copy was "  three\n": the text is kept without its surrounding white space.
    EXPECT_EQ(texts(), (QStringList { "three", "two", "one" }));
    const ClipboardHistoryManager::Entry& newest = manager->entries().first();
    EXPECT_EQ(newest.source, Source::clipboard);
    EXPECT_EQ(newest.date, clock.now());
    EXPECT_FALSE(newest.id.isNull());
    EXPECT_EQ(manager->lastChangeCount(), pasteboard.changeCount());

    // A change whose report never comes is found by the poll.
    {
        // Blocks the pasteboard's signals for this one copy, so its change count moves on but no
        // report is sent.
        const QSignalBlocker silent(pasteboard);
        pasteboard.copyTextFromOtherApplication(QStringLiteral("unreported"));
    }
    // Shows that no report was waiting, so the entry found after the clock moves can only come
    // from the poll.
    QCoreApplication::processEvents();
    EXPECT_EQ(texts().first(), "three");
    clock.advance(ClipboardHistoryManager::kPollIntervalMs);
    EXPECT_EQ(texts().first(), "unreported");
}

TEST_F(ClipboardHistoryManagerTest, SameTextMovesToTheFrontAsANewEntry)
{
    // The same word in two Unicode forms: one code point for the accented letter, or a plain "e"
    // followed by a combining accent. They differ code unit by code unit but must count as the
    // same text.
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");

    manager->addEntry(QStringLiteral("first"), Source::clipboard);
    manager->addEntry(composed, Source::clipboard);
    // Copied by value, because the list changes below and the old id is needed at the end.
    const ClipboardHistoryManager::Entry before = manager->entries().first();
    // Sets the later entries apart in time, so the moved entry's date shows whether it was
    // renewed.
    clock.advance(60'000);
    manager->addEntry(QStringLiteral("second"), Source::clipboard);
    const std::optional<QUuid> movedId
        = manager->addEntry(QStringLiteral("\t") + decomposed + QStringLiteral(" \n"), Source::dictation);
    ASSERT_TRUE(movedId);
    EXPECT_EQ(*movedId, manager->entries().first().id) << "the id given back is the new top entry's";
    manager->addEntry(QStringLiteral("first "), Source::clipboard);

    ASSERT_EQ(manager->entries().size(), 3);
    // The last two additions each replace an equal text: "second", café, "first" becomes café,
    // "second", "first", and then "first" goes to the front. The café entry now has the decomposed
    // spelling, so the newer text is the one kept.
    EXPECT_EQ(texts(), (QStringList { "first", decomposed, "second" }));
    const ClipboardHistoryManager::Entry& moved = manager->entries().at(1);
    EXPECT_NE(moved.id, before.id);
    EXPECT_EQ(moved.date, clock.now());
    EXPECT_EQ(moved.source, Source::dictation);
}

TEST_F(ClipboardHistoryManagerTest, KeepsTextsUpToTheLengthLimitAndTheNewestHundred)
{
    // An accented letter made of two code points is one character.
    QString longest;
    // The string ends up with twice the limit in code units but exactly the limit in characters,
    // so counting code units would wrongly refuse it.
    for (int i = 0; i < ClipboardHistoryManager::kMaximumTextLength; ++i)
        longest += QStringLiteral("e\u0301");
    manager->addEntry(longest, Source::clipboard);
    // One character over the limit is refused outright, not cut short, and no id comes back.
    EXPECT_FALSE(manager->addEntry(
        QString(ClipboardHistoryManager::kMaximumTextLength + 1, QLatin1Char('x')), Source::clipboard));
    EXPECT_FALSE(manager->addEntry(QStringLiteral(" \n\t"), Source::clipboard));
    ASSERT_EQ(manager->entries().size(), 1);
    EXPECT_EQ(manager->entries().first().text, longest);

    // With the long text already there, this makes 101 additions for 100 places, so the long text
    // is the one to go.
    for (int i = 1; i <= ClipboardHistoryManager::kMaximumEntries; ++i)
        manager->addEntry(QStringLiteral("entry %1").arg(i), Source::clipboard);
    ASSERT_EQ(manager->entries().size(), ClipboardHistoryManager::kMaximumEntries);
    EXPECT_EQ(manager->entries().first().text, QStringLiteral("entry 100"));
    EXPECT_EQ(manager->entries().last().text, QStringLiteral("entry 1")) << "the oldest entry was pushed out";
}

TEST_F(ClipboardHistoryManagerTest, SkippedChangesAreConsumed)
{
    const QByteArray secretHint = "secret";
    struct Case
    {
        const char* what;
        // The application in front at the moment of the copy; nullopt stands for none.
        std::optional<RunningApplication> front;
        Pasteboard::Contents contents;
    };
    const Pasteboard::Contents password { { kPlainText, "hunter2" } };
    // Three reasons to skip a copy: a password manager or an unidentifiable application in front,
    // a concealed hint that says "secret" (here with a trailing newline, which must not defeat the
    // match), or no text worth keeping.
    const Case cases[] = {
        { "KeePassXC in front", linuxApplication({ "KeePassXC", "keepassxc" }), password },
        { "Bitwarden in front", linuxApplication({ "Bitwarden", "bitwarden" }), password },
        { "GNOME Passwords and Keys in front", linuxApplication({ "org.gnome.seahorse.Application" }), password },
        { "KWalletManager in front", linuxApplication({ "kwalletmanager5" }), password },
        { "GNOME Secrets in front", linuxApplication({ "org.gnome.World.Secrets" }), password },
        { "1Password in front", linuxApplication({ "1Password", "1password" }), password },
        { "no application in front", std::nullopt, password },
        { "an application without an identifier in front", RunningApplication {}, password },
        { "a secret copied anywhere", editor,
            { { kPlainText, "hunter2" }, { Pasteboard::concealedHintType, "secret\n" } } },
        { "only white space", editor, { { kPlainText, " \n\t " } } },
        { "an image only", editor, { { QStringLiteral("image/png"), "\x89PNG" } } },
        { "an emptied clipboard", editor, {} },
    };
    // The rows share one manager and its entries are not cleared, so each row relies on the
    // earlier ones having recorded nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        workspace.setFrontmostApplication(c.front);
        copy(c.contents);
        // The skipped change must count as handled. If it did not, the poll below would see it as
        // new with the editor in front, and would record the password.
        EXPECT_EQ(manager->lastChangeCount(), pasteboard.changeCount());

        // The user goes on to an ordinary application before the next poll.
        workspace.setFrontmostApplication(editor);
        clock.advance(ClipboardHistoryManager::kPollIntervalMs);
        EXPECT_TRUE(manager->entries().isEmpty()) << texts().join(',').toStdString();
    }

    // A hint that does not say "secret" does not hide the copy.
    copy({ { kPlainText, "shown" }, { Pasteboard::concealedHintType, "public" } });
    // Also shows that the skipped copies before it did not stop the recording.
    EXPECT_EQ(texts(), QStringList { "shown" });
    // A copy made elsewhere stays recorded when a password manager comes to the front right after.
    copy(QStringLiteral("before the switch"));
    // The copy was already recorded when its report was delivered, so the application that comes
    // to the front afterwards has no say, and the poll finds nothing new.
    workspace.activate(linuxApplication({ "keepassxc" }));
    clock.advance(ClipboardHistoryManager::kPollIntervalMs);
    EXPECT_EQ(texts(), (QStringList { "before the switch", "shown" }));
}

TEST_F(ClipboardHistoryManagerTest, CallerThatRecordsItsOwnWriteIsNotRecordedTwice)
{
    // The menu's copy action: write, add the text as a dictation, mark the change as handled.
    pasteboard.setString(QStringLiteral("dictated text"));
    manager->addEntry(QStringLiteral("dictated text"), Source::dictation);
    // Must come before events are processed: the report of the write is still waiting, and the
    // manager would otherwise take the change for a copy by someone else.
    manager->setLastChangeCount(pasteboard.changeCount());

    QCoreApplication::processEvents();
    clock.advance(ClipboardHistoryManager::kPollIntervalMs);
    // The size alone proves little, since recording the same text again would replace the entry
    // and leave one. The source and the number of changes reveal it: a second recording would turn
    // the source into clipboard and the count into 2.
    ASSERT_EQ(manager->entries().size(), 1);
    EXPECT_EQ(manager->entries().first().source, Source::dictation);
    EXPECT_EQ(entriesChanges, 1) << "the write was never recorded as a copy";
}

} // namespace
