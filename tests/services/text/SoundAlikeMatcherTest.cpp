#include "services/text/SoundAlikeMatcher.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QList<CorrectSpelling> spellingsOf(const QStringList& words)
{
    QList<CorrectSpelling> list;
    for (const QString& word : words)
        list.append({ QUuid::createUuid(), word, {}, true, QDateTime::currentDateTimeUtc() });
    return list;
}

TEST(SoundAlikeKeysTest, SkeletonAndCompactForms)
{
    const QList<std::pair<QString, QString>> skeletons {
        { "Marigold", "mrgld" },
        { "mary gold", "mrgld" },
        { "Postgres", "pstgrs" },
        { "post grass", "pstgrs" },
        { "knight", "ngt" },
        { "phonetic", "fntk" },
        { "Thompson", "tmpsn" },
        { "Xavier", "ksfr" },
        { "checking", "kng" },
        { "TextEdit", "tkstdt" },
        { "text edit", "tkstdt" },
        { "café", "kf" },
        { "", "" },
    };
    for (const auto& [text, skeleton] : skeletons)
        EXPECT_EQ(SoundAlikeMatcher::phoneticSkeleton(text), skeleton) << text.toStdString();
    EXPECT_EQ(SoundAlikeMatcher::compactForm("text edit"), "textedit");
    EXPECT_EQ(SoundAlikeMatcher::compactForm("cooper netties"), "cupernettis");
    EXPECT_EQ(SoundAlikeMatcher::compactForm("Café"), "cafe");

    EXPECT_EQ(SoundAlikeMatcher::splitCamelCase("TextEdit"), QStringList({ "Text", "Edit" }));
    EXPECT_EQ(SoundAlikeMatcher::splitCamelCase("iPhone"), QStringList({ "i", "Phone" }));
    EXPECT_EQ(SoundAlikeMatcher::splitCamelCase("NASA"), QStringList({ "NASA" }));
    EXPECT_EQ(
        SoundAlikeMatcher::termTokens("foo-bar_baz QuxQuux"), QStringList({ "foo", "bar", "baz", "Qux", "Quux" }));

    EXPECT_DOUBLE_EQ(SoundAlikeMatcher::levenshteinSimilarity("", ""), 1.0);
    EXPECT_DOUBLE_EQ(SoundAlikeMatcher::levenshteinSimilarity("", "a"), 0.0);
    EXPECT_DOUBLE_EQ(SoundAlikeMatcher::levenshteinSimilarity("marygold", "marigold"), 0.875);
    EXPECT_NEAR(SoundAlikeMatcher::trigramSimilarity("marygold", "marigold"), 3.0 / 9.0, 1e-9);
    EXPECT_DOUBLE_EQ(SoundAlikeMatcher::trigramSimilarity("ab", "ab"), 1.0);
    EXPECT_DOUBLE_EQ(SoundAlikeMatcher::trigramSimilarity("ab", "AB"), 1.0);
    EXPECT_DOUBLE_EQ(SoundAlikeMatcher::trigramSimilarity("", "x"), 0.0);
}

TEST(SoundAlikeMatcherTest, RewritesWindowsThatSoundLikeATerm)
{
    struct Case
    {
        QStringList spellings;
        QString text;
        QString expected;
    };
    const QList<Case> cases {
        { { "Marigold" }, "Plant the mary gold seeds.", "Plant the Marigold seeds." },
        { { "TextEdit" }, "open text edit please", "open TextEdit please" },
        // Low trigram overlap and different skeletons: left alone.
        { { "Thompson" }, "ask tomson about it", "ask tomson about it" },
        { { "Marigold" }, "\u201Cmary gold\u201D", "\u201CMarigold\u201D" },
        { { "Marigold" }, "...mary gold", "...Marigold" },
        { { "Postgres" }, "post grass, and", "Postgres, and" },
        // The separators inside a window go with it.
        { { "Marigold" }, "mary, gold", "Marigold" },
        // A window that starts or ends with a common word never matches through that window.
        { { "Marigold" }, "mary gold of", "Marigold of" },
        { { "Okapi" }, "ok pi", "ok pi" },
        // A word that already occurs inside a term is left alone.
        { { "TextEdit" }, "edit it", "edit it" },
        // Already the term apart from case: not rewritten to the term's case.
        { { "Text Edit" }, "text edit", "text edit" },
        { { "Marigold" }, "", "" },
        // An inflection of the term is the term in use, not a misspelling of it.
        { { "Parakeet" }, "two parakeets", "two parakeets" },
        { { "Parakeet" }, "the parakeet's cage", "the parakeet's cage" },
        { { "Parakeet" }, "the parakeets' cages", "the parakeets' cages" },
        { { "TextEdit" }, "two text edits", "two text edits" },
        // A sibilant takes "es" in the plural: a doubled "s" is still a misspelling.
        { { "Postgres" }, "use postgress", "use Postgres" },
        { { "Marigold" }, " , ; ", " , ; " },
        // Disabled, short or no spellings: nothing changes.
        { {}, "mary gold", "mary gold" },
        { { "Ox" }, "ax", "ax" },
    };
    for (const Case& c : cases) {
        const SoundAlikeMatcher matcher(spellingsOf(c.spellings), 0.7);
        EXPECT_EQ(matcher.apply(c.text), c.expected) << c.text.toStdString();
    }

    QList<CorrectSpelling> disabled = spellingsOf({ "Marigold" });
    disabled[0].isEnabled = false;
    EXPECT_TRUE(SoundAlikeMatcher(disabled, 0.7).terms().isEmpty());
}

TEST(SoundAlikeMatcherTest, WordsKeepApostrophesHyphensAndAccents)
{
    const SoundAlikeMatcher matcher(spellingsOf({ "Cafe" }), 0.7);
    // "café" equals "cafe" in every key but not as text: it is rewritten to the spelling.
    EXPECT_EQ(matcher.apply("the café opens"), "the Cafe opens");
    const SoundAlikeMatcher words(spellingsOf({ "Dont" }), 0.7);
    // One word, "don’t", with the right single quotation mark inside.
    EXPECT_EQ(words.apply("I don\u2019t"), "I Dont");
}

TEST(SoundAlikeMatcherTest, EarlierTermWinsATie)
{
    const SoundAlikeMatcher matcher(spellingsOf({ "Marigold", "MARIGOLD" }), 0.7);
    EXPECT_EQ(matcher.apply("mary gold"), "Marigold");
    const SoundAlikeMatcher reversed(spellingsOf({ "MARIGOLD", "Marigold" }), 0.7);
    EXPECT_EQ(reversed.apply("mary gold"), "MARIGOLD");
}

TEST(SoundAlikeMatcherTest, LongSpellingIsIndexedWithoutBlowingUp)
{
    // An imported file can carry a spelling of thousands of letters; its pieces must not be
    // indexed one by one.
    QString word;
    for (int i = 0; i < 6000; ++i)
        word += QChar('a' + (i * 7 + i / 26) % 26);
    const SoundAlikeMatcher matcher(spellingsOf({ word }), 0.7);
    EXPECT_TRUE(matcher.isPartOfTerm(word.mid(100, 10)));
    EXPECT_TRUE(matcher.isPartOfTerm(word.mid(500, 300)));
    EXPECT_TRUE(matcher.isPartOfTerm(word));
    EXPECT_FALSE(matcher.isPartOfTerm(word.mid(500, 300) + "q"));
    EXPECT_EQ(matcher.apply("say " + word.mid(0, 60) + " now"), "say " + word.mid(0, 60) + " now");
}

} // namespace
