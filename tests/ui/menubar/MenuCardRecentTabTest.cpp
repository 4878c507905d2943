/*
 * Runs the recent-clips tab as a real widget over a clipboard history and checks what it shows and
 * what its buttons do. A test fills the history, opens the tab, then sends key presses or clicks
 * and reads the outcome back from the tab, the presentation state, the pasteboard or the recorded
 * actions. The search text and the copied mark live in the presentation state, which outlasts any
 * one tab. Ages, polling and the end of the copied mark follow the test's clock, which moves when
 * a test advances it.
 */
#include "ui/menubar/MenuCardRecentTab.h"

#include "core/Identifiers.h"
#include "support/ViewImages.h"
#include "ui/menubar/MenuServicesFixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Source = ClipboardHistoryManager::Entry::Source;

class MenuCardRecentTabTest : public testing::Test
{
protected:
    MenuCardRecentTabTest()
    {
        card.workspace.setFrontmostApplication(FakeWorkspace::application(QStringLiteral("org.gnome.TextEditor")));
        card.presentation.onDismissMenu = [this] { ++dismissals; };
        // The card measures the tab as soon as it is told to.
        card.presentation.onLayoutInvalidated = [this] {
            ++layoutInvalidations;
            // The pointer is still null while the first tab is being constructed, so a notice sent
            // from its constructor is counted but not measured.
            if (tab)
                heightWhenInvalidated = tab->sizeHint().height();
        };
    }

    MenuCardRecentTab& openTab()
    {
        // On a second call the new tab is built before the old one is destroyed, so for a moment
        // both exist on the same presentation state.
        tab = std::make_unique<MenuCardRecentTab>(card.menuServices, card.presentation);
        tab->resize(292, tab->sizeHint().height());
        tab->show();
        // Runs the events posted by showing the tab, so that tests read a settled widget.
        QCoreApplication::processEvents();
        return *tab;
    }

    void keep(const QString& name)
    {
        // The first pass lets a pending layout finish, so the size hint is current; the second
        // applies the resize before the picture is taken. A picture that can't be kept, or that
        // comes out blank, fails the test.
        QCoreApplication::processEvents();
        tab->resize(tab->width(), tab->sizeHint().height());
        QCoreApplication::processEvents();
        const QImage image = tab->grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image)) << name.toStdString();
    }

    // Types as a user does: one key event per character, so the field reports its edits.
    static void type(QWidget* field, const QString& text)
    {
        for (const QChar c : text) {
            // The key code is 0, so the character reaches the field through the event's text
            // alone. Sending rather than posting means the edit has happened when the call
            // returns.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(field, &press);
        }
    }

    // Walks the history and not the argument, so the ids come out in the history's order however
    // the texts are listed.
    QList<QUuid> idsOf(const QStringList& texts) const
    {
        QList<QUuid> ids;
        for (const ClipboardHistoryManager::Entry& entry : card.clipboardHistory.entries())
            if (texts.contains(entry.text))
                ids << entry.id;
        return ids;
    }

    // Declared before the tab so that it is destroyed after it: the tab is made with this object's
    // services and presentation state.
    MenuServicesFixture card;
    std::unique_ptr<MenuCardRecentTab> tab;
    int dismissals = 0;
    int layoutInvalidations = 0;
    // Stays at -1, which no real height equals, until a notice arrives while a tab exists.
    int heightWhenInvalidated = -1;
};

TEST_F(MenuCardRecentTabTest, WithoutClipsItSaysHowToMakeOneAndShowsNoFooter)
{
    card.settings().setRecordingMode(RecordingMode::pushToTalk);
    openTab();
    EXPECT_TRUE(tab->showsEmptyState());
    EXPECT_EQ(tab->emptyTitle(), "No recent clips yet");
    // Read from the shortcut manager, so the expected message follows whatever shortcut is in
    // force.
    const QString key = card.shortcuts.shortcutDisplayString();
    EXPECT_EQ(tab->emptyMessage(),
        QStringLiteral("Copies and dictations you take appear here \u2014 hold ") + key
            + QStringLiteral(" anywhere to dictate."));
    EXPECT_TRUE(tab->footerText().isEmpty());
    EXPECT_FALSE(tab->clearButton()->isVisibleTo(tab.get()));
    keep("menu-card-recent-empty");

    // The Controls tab's mode picker, while the card is open.
    card.settings().setRecordingMode(RecordingMode::toggle);
    // The same tab is asked again without being reopened, so it has to follow a change of the
    // setting by itself.
    EXPECT_EQ(tab->emptyMessage(),
        QStringLiteral("Copies and dictations you take appear here \u2014 press ") + key
            + QStringLiteral(" to start and again to stop."));
}

TEST_F(MenuCardRecentTabTest, TypingFiltersTheClipsAndClearingShowsThemAll)
{
    // Nine notes and the three clips below make the 12 that the footer counts. The history lists
    // the newest first, so the three lead the list in the reverse of the order they are added.
    for (int i = 1; i <= 9; ++i)
        card.clipboardHistory.addEntry(QStringLiteral("note %1 about lunch").arg(i), Source::clipboard);
    card.clipboardHistory.addEntry(QStringLiteral("Back to ecole tomorrow"), Source::clipboard);
    card.clipboardHistory.addEntry(QStringLiteral("L'\u00e9cole des femmes"), Source::dictation);
    card.clipboardHistory.addEntry(QStringLiteral("ecole\nsecond line"), Source::clipboard);
    openTab();
    EXPECT_EQ(tab->shownClipIDs().size(), 12);
    EXPECT_EQ(tab->footerText(), "12 recent clips");

    // Opening the tab may already have sent notices; from here the count belongs to the typing.
    layoutInvalidations = 0;
    type(tab->searchField(), QStringLiteral("\u00c9COLE"));
    // The state holds the text as typed, capital and accent included; folding is left to the
    // matching.
    EXPECT_EQ(card.presentation.recentSearchText(), QStringLiteral("\u00c9COLE"));
    const QList<QUuid> schools
        = idsOf({ "ecole\nsecond line", QStringLiteral("L'\u00e9cole des femmes"), "Back to ecole tomorrow" });
    EXPECT_EQ(tab->shownClipIDs(), schools) << "the matches keep the history's order";
    EXPECT_EQ(tab->footerText(), "3 of 12 clips");
    EXPECT_TRUE(tab->clearButton()->isVisibleTo(tab.get()));
    EXPECT_GT(layoutInvalidations, 0) << "a shorter list changes the card's height";
    // Lets any notice still waiting in the event queue arrive before the last measured height is
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(heightWhenInvalidated, tab->sizeHint().height()) << "the card is told once the new height is known";
    keep("menu-card-recent-search");

    // Typing adds to what the field holds, so the search is now the earlier word followed by
    // "zzz", which no clip contains.
    type(tab->searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(tab->showsEmptyState());
    EXPECT_EQ(tab->emptyTitle(), "No clips match");
    EXPECT_EQ(tab->emptyMessage(), "Nothing in your recent clips contains that text.");
    EXPECT_TRUE(tab->footerText().isEmpty());
    keep("menu-card-recent-no-match");

    tab->clearButton()->click();
    // The button has to empty both the stored search and the visible field; if one kept its text,
    // the two would disagree about which clips to show.
    EXPECT_TRUE(card.presentation.recentSearchText().isEmpty());
    EXPECT_TRUE(tab->searchField()->text().isEmpty());
    EXPECT_EQ(tab->shownClipIDs().size(), 12);
    EXPECT_EQ(tab->footerText(), "12 recent clips");

    // Only spaces: every clip, counted without " of ".
    type(tab->searchField(), QStringLiteral("   "));
    EXPECT_EQ(tab->shownClipIDs().size(), 12);
    EXPECT_EQ(tab->footerText(), "12 recent clips");

    // The search lives in the presentation state: a card made again shows it.
    card.presentation.setRecentSearchText(QStringLiteral("lunch"));
    openTab();
    EXPECT_EQ(tab->searchField()->text(), "lunch");
    EXPECT_EQ(tab->footerText(), "9 of 12 clips");
}

TEST_F(MenuCardRecentTabTest, CopyingPutsTheTextBackAndMarksTheClipAtTheTopWithItsSource)
{
    card.clipboardHistory.addEntry(QStringLiteral("copied elsewhere"), Source::clipboard);
    // Five minutes in milliseconds, which gives the first clip its "5m ago" while the second is
    // new.
    card.env.clock().advance(5 * 60'000);
    card.clipboardHistory.addEntry(QStringLiteral("dictated"), Source::dictation);
    openTab();
    // The last entry is the oldest, the clip copied before the clock moved. Taking it from the
    // bottom shows that copying lifts it to the top.
    const QUuid clicked = card.clipboardHistory.entries().last().id;
    EXPECT_EQ(tab->sourceText(clicked), QStringLiteral("Copied \u00b7 5m ago"));
    // Copying a clip again must move it and not add a second one, so this count has to hold to the
    // end.
    const qsizetype before = card.clipboardHistory.entries().size();

    ASSERT_TRUE(tab->copyButton(clicked));
    tab->copyButton(clicked)->click();
    EXPECT_EQ(card.pasteboard.string(), QStringLiteral("copied elsewhere"));
    // A copy of the entry, still there to compare with after the poll below. Its id is read afresh
    // from the top of the history and not assumed to be the clicked one.
    const ClipboardHistoryManager::Entry top = card.clipboardHistory.entries().first();
    EXPECT_EQ(top.text, "copied elsewhere");
    EXPECT_EQ(top.source, Source::clipboard);
    EXPECT_EQ(card.presentation.copiedID(), Identifiers::uuidString(top.id));
    EXPECT_EQ(tab->shownClipIDs().first(), top.id);
    EXPECT_TRUE(tab->isMarkedCopied(top.id));
    EXPECT_EQ(tab->sourceText(top.id), QStringLiteral("Copied \u00b7 Just now"));
    EXPECT_EQ(dismissals, 0) << "the menu stays open";
    keep("menu-card-recent-copied");

    // The clipboard's report of our own write and the next poll record nothing more.
    QCoreApplication::processEvents();
    card.env.clock().advance(ClipboardHistoryManager::kPollIntervalMs);
    EXPECT_EQ(card.clipboardHistory.entries().size(), before);
    EXPECT_EQ(card.clipboardHistory.entries().first().id, top.id);

    // The poll interval has already passed since the click, so with this full period added the
    // mark's time is over.
    card.env.clock().advance(SaylorenMenuPresentationState::kCopiedMarkMs);
    EXPECT_FALSE(tab->isMarkedCopied(top.id));
}

TEST_F(MenuCardRecentTabTest, FullHistoryClosesTheMenuAndOpensTheHistoryPage)
{
    card.clipboardHistory.addEntry(QStringLiteral("one clip"), Source::clipboard);
    openTab();
    EXPECT_EQ(tab->footerText(), "1 recent clip");
    tab->fullHistoryButton()->click();
    EXPECT_EQ(dismissals, 1);
    // The recorded order matters: the dashboard is shown first and then sent to its history page.
    EXPECT_EQ(card.actions.calls, (QStringList { "showDashboard", "navigateDashboard History" }));
}

TEST_F(MenuCardRecentTabTest, AHundredLongClipsScrollInsideTheScreen)
{
    QString longText;
    // Fills the text almost to the limit. The 20 characters left over make room for the last
    // word's overrun and for the "clip-N: " put in front of each copy.
    for (int i = 0; longText.size() < ClipboardHistoryManager::kMaximumTextLength - 20; ++i)
        longText += QStringLiteral("word%1 ").arg(i);
    // The number in front makes every text different, and gives the search below one clip to find.
    for (int i = 0; i < ClipboardHistoryManager::kMaximumEntries; ++i)
        card.clipboardHistory.addEntry(QStringLiteral("clip-%1: ").arg(i) + longText, Source::clipboard);
    openTab();

    const int available = tab->screen()->availableGeometry().height();
    EXPECT_EQ(tab->shownClipIDs().size(), ClipboardHistoryManager::kMaximumEntries);
    // The expected cap is worked out from the screen the tab is on, so the test holds on displays
    // of any size.
    EXPECT_EQ(tab->list()->height(), MenuCardRecent::listHeightCap(available));
    EXPECT_LT(tab->sizeHint().height(), available);
    EXPECT_GT(tab->list()->verticalScrollBar()->maximum(), 0) << "the clips further down are reached by scrolling";
    keep("menu-card-recent-hundred");

    // A search down to a few clips gives the height back.
    type(tab->searchField(), QStringLiteral("CLIP-42:"));
    EXPECT_EQ(tab->shownClipIDs().size(), 1);
    // Read without running events first, so the list has to shrink as part of the edit itself.
    EXPECT_LT(tab->list()->height(), 200);
}

} // namespace
