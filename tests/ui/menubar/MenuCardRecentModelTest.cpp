/*
 * Checks the functions that word and size the recent-clips list, and the search that filters it.
 * The wording functions take their whole input as arguments, the current time included, so tables
 * of inputs and expected strings cover them without a window or a running clock. The search is an
 * object with state: it keeps folded texts between calls, so its test runs many searches on one
 * instance and then changes the history underneath it.
 */
#include "ui/menubar/MenuCardRecentModel.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace MenuCardRecent;

// Compared as a standard vector: Qt 6.4 compares an empty list with storage and one without through
// memcmp with a null pointer, which the undefined-behaviour checks stop at.
std::vector<int> indexes(const QList<int>& list)
{
    return { list.begin(), list.end() };
}

TEST(MenuCardRecentModel, AgesCountWholeSecondsAndTheFutureIsNow)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    struct Case
    {
        qint64 secondsAgo;
        QString age;
    };
    // The values sit on both sides of a unit change: 3599 s holds 59 whole minutes and 86399 s
    // holds 23 whole hours. Days are the largest unit, so 40 days and 5 seconds stay "40d ago".
    // The negative value puts the clip an hour after now.
    const Case cases[] = {
        { 0, "Just now" },
        { 59, "Just now" },
        { 60, "1m ago" },
        { 3599, "59m ago" },
        { 3600, "1h ago" },
        { 86399, "23h ago" },
        { 86400, "1d ago" },
        { 40 * 86400 + 5, "40d ago" },
        { -3600, "Just now" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsAgo);
        EXPECT_EQ(relativeAge(now.addSecs(-c.secondsAgo), now), c.age);
    }
    // 59.9 s is cut to 59.
    EXPECT_EQ(relativeAge(now.addMSecs(-59'900), now), "Just now");
    // An invalid time has no age to count and reads like a fresh one.
    EXPECT_EQ(relativeAge(QDateTime(), now), "Just now");

    Entry dictated { QUuid::createUuid(), "text", now.addSecs(-300), Entry::Source::dictation };
    EXPECT_EQ(sourceText(dictated, now), QStringLiteral("Dictation \u00b7 5m ago"));
    EXPECT_EQ(sourceSymbol(dictated.source), "waveform");
    dictated.source = Entry::Source::clipboard;
    EXPECT_EQ(sourceText(dictated, now), QStringLiteral("Copied \u00b7 5m ago"));
    EXPECT_EQ(sourceSymbol(dictated.source), "doc.on.clipboard");
}

TEST(MenuCardRecentModel, FooterCountsAllClipsOrTheMatchesOfAnActiveSearch)
{
    struct Case
    {
        int matching;
        int total;
        QString searchText;
        QString footer;
    };
    const Case cases[] = {
        { 1, 1, "", "1 recent clip" },
        { 12, 12, "", "12 recent clips" },
        { 3, 12, "report", "3 of 12 clips" },
        // Spaces and tabs alone are no search.
        { 12, 12, " \t ", "12 recent clips" },
        // A line break is: the field's text is kept with its line breaks for this count.
        { 12, 12, "\n", "12 of 12 clips" },
        { 1, 12, "  x  ", "1 of 12 clips" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.searchText.toStdString());
        EXPECT_EQ(footerText(c.matching, c.total, c.searchText), c.footer);
    }
}

TEST(MenuCardRecentModel, EmptyStateSaysWhetherASearchFoundNothing)
{
    struct Case
    {
        bool searchActive;
        QString shortcut;
        EmptyState state;
    };
    const Case cases[] = {
        { false, "Ctrl+Shift+D",
            { "doc.on.clipboard", "No recent clips yet",
                QStringLiteral(
                    "Copies and dictations you take appear here \u2014 hold Ctrl+Shift+D anywhere to dictate.") } },
        { false, "",
            { "doc.on.clipboard", "No recent clips yet",
                QStringLiteral("Copies and dictations you take appear here \u2014 hold Alt anywhere to dictate.") } },
        { true, "Ctrl+Shift+D",
            { "magnifyingglass", "No clips match", "Nothing in your recent clips contains that text." } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortcut.toStdString());
        // An empty shortcut makes the message name Alt. With a search active, neither the mode nor
        // the shortcut shows in the text.
        const EmptyState state = emptyState(c.searchActive, RecordingMode::pushToTalk, c.shortcut);
        EXPECT_EQ(state.symbol, c.state.symbol);
        EXPECT_EQ(state.title, c.state.title);
        EXPECT_EQ(state.message, c.state.message);
    }
}

TEST(MenuCardRecentModel, TheListLeavesRoomForTheRestOfTheMenuOnAnyScreen)
{
    EXPECT_EQ(listHeightCap(1080), 1080 - kScreenReserve);
    // At exactly this screen height the subtraction gives the minimum itself; any lower screen is
    // held at the minimum, even a height of 0.
    EXPECT_EQ(listHeightCap(kScreenReserve + kMinimumListHeight), kMinimumListHeight);
    EXPECT_EQ(listHeightCap(300), kMinimumListHeight);
    EXPECT_EQ(listHeightCap(0), kMinimumListHeight);
}

TEST(RecentClipSearch, MatchesIgnoringCaseAndAccentsInTheHistorysOrder)
{
    const auto entry = [](const QString& text) {
        return Entry { QUuid::createUuid(), text, {}, Entry::Source::clipboard };
    };
    // The expected matches below are positions in this list, so reordering it means renumbering
    // them. The last text starts with a dotted capital I, which must fold to a plain "i" for
    // "istanbul" to find it.
    QList<Entry> entries {
        entry("Back to ecole tomorrow"),
        entry(QStringLiteral("Caf\u00e9 au lait")),
        entry("Quarterly REPORT draft"),
        entry("first line\nsecond line"),
        entry(QStringLiteral("L'\u00c9cole des femmes")),
        entry(QStringLiteral("\u0130stanbul")),
    };
    struct Case
    {
        QString searchText;
        std::vector<int> matches;
    };
    // White space is cut from both ends of the search text but kept inside it: "\n report \t"
    // finds "report", while "line\nsecond" needs the line break that entry 3 has.
    const Case cases[] = {
        { "", { 0, 1, 2, 3, 4, 5 } },
        { "   \n\t", { 0, 1, 2, 3, 4, 5 } },
        { QStringLiteral("\u00c9COLE"), { 0, 4 } },
        // The same accent written as a letter and a combining mark.
        { QStringLiteral("e\u0301cole"), { 0, 4 } },
        { "  cafe ", { 1 } },
        { QStringLiteral("CAF\u00c9 AU"), { 1 } },
        { "\n report \t", { 2 } },
        { "second line", { 3 } },
        { "line\nsecond", { 3 } },
        { "istanbul", { 5 } },
        { "nowhere", {} },
    };
    // Shared by all the cases, so later ones run on texts folded earlier; the cache must still end
    // at one text per clip.
    RecentClipSearch search;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.searchText.toStdString());
        EXPECT_EQ(indexes(search.matching(entries, c.searchText)), c.matches);
    }

    // Folded texts are kept only for clips still in the history.
    EXPECT_EQ(search.cachedCount(), entries.size());
    entries.removeFirst();
    entries.prepend(entry(QStringLiteral("\u00c9COLE again")));
    // One clip left and one came, and no search has run since. The count is right again only if
    // this call does both jobs: without dropping the old clip it would be seven, without folding
    // the new one five.
    search.update(entries);
    EXPECT_EQ(search.cachedCount(), entries.size());
    EXPECT_EQ(indexes(search.matching(entries, "ecole")), (std::vector<int> { 0, 4 }));
    entries.removeFirst();
    search.update(entries);
    EXPECT_EQ(search.cachedCount(), entries.size());
    // With the first clip gone, the remaining match moves from position 4 to 3.
    EXPECT_EQ(indexes(search.matching(entries, "ecole")), std::vector<int> { 3 });
}

} // namespace
