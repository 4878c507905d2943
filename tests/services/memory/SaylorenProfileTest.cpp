/*
 * Checks how a list of memory entries is boiled down to a profile and how one coaching hint is
 * picked from that profile. The helpers make entries with a fixed date and duration, so the sums
 * are known in advance. The tests feed them to SaylorenProfileBuilder and compare single fields,
 * the whole profile, or the hint that SaylorenMemoryStore derives from it. The last test keeps one
 * builder over several edits of a list, because a builder may carry state from one build to the
 * next.
 */
#include "services/memory/SaylorenMemoryStore.h"
#include "services/memory/SaylorenProfileBuilder.h"

#include <gtest/gtest.h>

namespace {

const QDateTime kProfileNow(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);

// Models are matched to texts by position. Where the model list is too short or holds an empty
// string, the entry keeps its modelID unset, which is how the tests express an entry without a
// model.
QList<SaylorenMemoryEntry> profileEntries(const QStringList& texts, const QStringList& models = {})
{
    QList<SaylorenMemoryEntry> entries;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SaylorenMemoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.date = kProfileNow;
        entry.text = texts[i];
        entry.duration = 1.5;
        if (i < models.size() && !models[i].isEmpty())
            entry.modelID = models[i];
        entries << entry;
    }
    return entries;
}

// `count` entries of `words` words each, every one a topic candidate.
QList<SaylorenMemoryEntry> entriesOfLength(int count, int words, const QString& model = {})
{
    const QString text = QStringList(words, QStringLiteral("word")).join(u' ');
    return profileEntries(QStringList(count, text), QStringList(count, model));
}

// Words are what stands between spaces, and averageLength is words per entry: 5 and 3 words in two
// texts give 8 / 2 = 4. In that row "budget" counts three times whatever its case, so it leads. In
// the last row the pieces have 2, 2, 3 and 2 characters but 4, 3, 6 and 3 code units; only the
// three emoji become a topic, so a count by code units would fail here.
TEST(SaylorenProfileTest, CountsWordsModelsAndTopicsAsTheTextsStand)
{
    const struct
    {
        const char* name;
        QStringList texts;
        // Of all texts together.
        double words;
        // Topics with equal counts may stand in any order after `firstTopics`.
        QStringList firstTopics;
        QSet<QString> otherTopics;
    } cases[] = {
        { "two spaces between words", { "Hello  world" }, 2.0, {}, { "hello", "world" } },
        { "a line break does not separate", { "one\ntwo" }, 1.0, { "one\ntwo" }, {} },
        { "punctuation stays, stop words go", { "Budget review with the board.", "budget meeting, budget" }, 8.0,
            { "budget" }, { "review", "board.", "meeting," } },
        { "short words and long stop words never count",
            { "The the for with from and but not are was were an of to ok" }, 15.0, {}, {} },
        { "characters, not code units", { "e\u0301e\u0301 ü\u0308ü \U0001F600\U0001F600\U0001F600 x\r\n" }, 4.0,
            { "\U0001F600\U0001F600\U0001F600" }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SaylorenProfile profile = SaylorenProfileBuilder().build(profileEntries(c.texts), kProfileNow);
        EXPECT_EQ(profile.totalTranscriptions, c.texts.size());
        EXPECT_DOUBLE_EQ(profile.totalDuration, 1.5 * static_cast<double>(c.texts.size()));
        EXPECT_DOUBLE_EQ(profile.averageLength, c.words / static_cast<double>(c.texts.size()));
        EXPECT_EQ(profile.frequentTopics.mid(0, c.firstTopics.size()), c.firstTopics);
        // Whatever follows the fixed topics must match otherTopics exactly. For a row without
        // further topics this is an empty list against an empty set, so an unexpected topic fails
        // the row.
        const QStringList rest = profile.frequentTopics.mid(c.firstTopics.size());
        EXPECT_EQ(QSet<QString>(rest.begin(), rest.end()), c.otherTopics);
        EXPECT_EQ(profile.lastUpdated, kProfileNow);
    }
}

TEST(SaylorenProfileTest, KeepsFiveTopicsAndTheMostUsedModel)
{
    // 21 topics of one use each, far more than the five a profile keeps.
    QStringList distinct;
    for (int i = 0; i < 21; ++i)
        distinct << QStringLiteral("topic%1").arg(i);
    EXPECT_EQ(
        SaylorenProfileBuilder().build(profileEntries({ distinct.join(u' ') }), kProfileNow).frequentTopics.size(), 5);

    // "large" and "base" occur four times each, "tiny" twice, and one entry has no model. The tie
    // has no fixed winner, so either of the two is accepted below, but "tiny" is not.
    const QStringList models { "large", "base", "large", "tiny", "base", "", "large", "base", "base", "tiny", "large" };
    const QList<SaylorenMemoryEntry> entries = profileEntries(QStringList(models.size(), "x"), models);
    const std::optional<QString> mostUsed = SaylorenProfileBuilder().build(entries, kProfileNow).mostUsedModel;
    ASSERT_TRUE(mostUsed);
    EXPECT_TRUE(*mostUsed == "large" || *mostUsed == "base") << mostUsed->toStdString();
    EXPECT_FALSE(SaylorenProfileBuilder().build(profileEntries({ "x", "y" }), kProfileNow).mostUsedModel);
    EXPECT_EQ(SaylorenProfileBuilder().build({}, kProfileNow), SaylorenProfile::empty(kProfileNow));
}

// The conditions overlap, so their order decides. 25 short entries without a model satisfy both
// the short text row and the several models row, and the short text wins. It needs ten entries:
// nine short ones get the plain count message, and four or fewer get the welcome.
TEST(SaylorenProfileTest, TheHintFollowsTheFirstRowThatHolds)
{
    const QString shortText
        = "Your transcriptions are quite short. Consider dictating full sentences for better context.";
    const QString welcome = "Welcome! Your Sayloren profile is being built as you dictate.";
    const auto keepGoing = [](int count) {
        return QStringLiteral("You've transcribed %1 times. Keep going — the more you use Sayloren, the better it "
                              "understands your voice.")
            .arg(count);
    };
    const QString models = "You're using multiple models — try sticking to one for more consistent results.";

    // Ten entries averaging 19.9 words: nine of 20 and one of 19.
    QList<SaylorenMemoryEntry> justShort = entriesOfLength(9, 20, "base");
    justShort += entriesOfLength(1, 19, "base");

    const struct
    {
        const char* name;
        QList<SaylorenMemoryEntry> entries;
        QString message;
    } cases[] = {
        { "no entries", {}, "Start dictating to build your Sayloren profile." },
        { "ten averaging 19.9 words", justShort, shortText },
        { "ten averaging 20 words", entriesOfLength(10, 20, "base"), keepGoing(10) },
        { "nine short ones", entriesOfLength(9, 3, "base"), keepGoing(9) },
        { "four of any length", entriesOfLength(4, 1, "base"), welcome },
        { "one", entriesOfLength(1, 50), welcome },
        { "twenty-five without a model", entriesOfLength(25, 30), models },
        { "twenty-five with a model", entriesOfLength(25, 30, "base"), keepGoing(25) },
        { "twenty-five short without a model", entriesOfLength(25, 2), shortText },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SaylorenProfile profile = SaylorenProfileBuilder().build(c.entries, kProfileNow);
        // The hint is chosen from the profile alone plus a flag for whether there are entries at
        // all; the store needs no instance for it.
        const SaylorenCoachInsight insight = SaylorenMemoryStore::chooseCoachInsight(!c.entries.isEmpty(), profile);
        EXPECT_EQ(insight.message, c.message);
        EXPECT_FALSE(insight.actionTitle);
        EXPECT_FALSE(insight.action);
    }
}

// Each step edits the same list and then asks the kept builder and a fresh one for a profile. A
// difference means that the kept one reused something it had read from an entry that has since
// changed, moved or gone.
TEST(SaylorenProfileTest, ABuilderThatKeepsWhatItReadGivesTheSameProfileAsANewOne)
{
    QList<SaylorenMemoryEntry> entries
        = profileEntries({ "budget review with the board", "call the bank about the budget", "review the draft" },
            { "base", "large", "large" });
    SaylorenProfileBuilder kept;
    // Captures the list by reference, so every call sees the edits made since the one before.
    const auto sameAsNew = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(kept.build(entries, kProfileNow), SaylorenProfileBuilder().build(entries, kProfileNow));
    };
    sameAsNew("first build");
    // A new entry at the front shifts the position of all the others, so what was read before
    // cannot be matched by index.
    entries.prepend(profileEntries({ "draft draft draft notes" }, { "base" }).first());
    sameAsNew("a new entry");
    // After the prepend, index 2 is "call the bank about the budget". Its identifier and date stay
    // the same, so only the text itself tells that it has to be counted again.
    entries[2].text = QStringLiteral("bank bank bank bank");
    sameAsNew("a text changed in place");
    // Now two entries with different texts share an identifier, and both must still be counted,
    // each with its own words.
    entries[1].id = entries[0].id;
    sameAsNew("two entries with one identifier");
    // Removes one of the two that share the identifier; the other one's words have to remain in
    // the profile.
    entries.removeFirst();
    sameAsNew("an entry removed");
    entries.clear();
    sameAsNew("no entries");
    entries = profileEntries({ "fresh start words" });
    sameAsNew("after the list was emptied");
}

} // namespace
