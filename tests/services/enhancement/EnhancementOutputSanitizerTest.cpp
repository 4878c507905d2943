#include "services/enhancement/EnhancementOutputSanitizer.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct SanitizeCase
{
    const char* name;
    QString input;
    QString expected;
};

void PrintTo(const SanitizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SanitizeEnhancementOutputTest : public testing::TestWithParam<SanitizeCase>
{ };

TEST_P(SanitizeEnhancementOutputTest, StripsWrappers)
{
    EXPECT_EQ(sanitizeEnhancementOutput(GetParam().input, true), GetParam().expected);
}

const QString curlyOpen = QString(QChar(0x201C));
const QString curlyClose = QString(QChar(0x201D));

INSTANTIATE_TEST_SUITE_P(Replies, SanitizeEnhancementOutputTest,
    testing::Values(SanitizeCase { "thinkBlock", "<think>\nfirst\nsecond\n</think>\nHello there.", "Hello there." },
        SanitizeCase {
            "namesAreLowerCased", "<Reasoning a=\"1\">x</Reasoning> A <antThinking>y</ ANTTHINKING > B", "A  B" },
        SanitizeCase { "otherTagStays", "<b>bold</b> text", "<b>bold</b> text" },
        SanitizeCase { "nestedThinkStays", "<p>a<think>b</think>c</p>", "<p>a<think>b</think>c</p>" },
        SanitizeCase { "unclosedThinkStays", "<think>still here", "<think>still here" },
        SanitizeCase { "fencedBlock", "```markdown\nJust this line.\n```", "Just this line." },
        SanitizeCase { "fenceAfterText", "Code: ```swift", "Code:" },
        SanitizeCase { "fenceAfterLabel", "Result: ```swift", "" },
        SanitizeCase { "fenceWithCrLf", "```text\r\nLine one\r\n```", "Line one" },
        SanitizeCase { "fenceLineKeepsLeadingBlanks", "A\n  ```  \nB", "A\n  B" },
        SanitizeCase { "strayFence", "a``` b", "a b" }, SanitizeCase { "labelAnyCase", "POLISHED :  Text", "Text" },
        SanitizeCase { "outputLabel", "output:\nText", "Text" },
        SanitizeCase { "hereIsSentence", "  Here is the polished text:\n\n\nBody", "Body" },
        SanitizeCase { "hereIsWithoutThe", "here  is polished\ttext: Body", "Body" },
        SanitizeCase { "labelOnLaterLineStays", "Intro\nResult: done", "Intro\nResult: done" },
        SanitizeCase { "onlyOneLabel", "Result: Output: x", "Output: x" },
        SanitizeCase { "blankLineRuns", "a\n\n\n\nb\n\nc", "a\n\nb\n\nc" },
        // Carriage returns are control characters: CR LF line ends become line feeds, and then a run.
        SanitizeCase { "crLfBecomesLineFeeds", "a\r\n\r\n\r\nb", "a\n\nb" },
        SanitizeCase { "straightQuotes", "\"Quoted.\"", "Quoted." },
        SanitizeCase { "curlyQuotes", curlyOpen + "Quoted." + curlyClose, "Quoted." },
        SanitizeCase { "mixedQuotesStay", "\"Quoted." + curlyClose, "\"Quoted." + curlyClose },
        SanitizeCase { "twoQuotesOnly", "\"\"", "" }, SanitizeCase { "singleQuoteCharacter", "\"", "\"" },
        SanitizeCase { "twoQuotedParts", "\"one\" and \"two\"", "one\" and \"two" },
        SanitizeCase { "preambleThenQuote", "Polished: \"Hi there.\"", "Hi there." },
        SanitizeCase { "quotesThenBlankRun", "\" a\n\n\n\nb \"", "a\n\nb" },
        SanitizeCase { "onlyWhiteSpace", " \n\t \n", "" },
        // A combining mark on the closing quote makes it another character, so the pair stays.
        SanitizeCase { "quoteWithCombiningMark", "\"e\"" + QString(QChar(0x0301)), "\"e\"" + QString(QChar(0x0301)) },
        SanitizeCase { "openingQuoteWithCombiningMark", "\"" + QString(QChar(0x0301)) + "e\"",
            "\"" + QString(QChar(0x0301)) + "e\"" },
        SanitizeCase { "singleQuotes", "'Quoted.'", "Quoted." },
        SanitizeCase { "curlySingleQuotes", QString(QChar(0x2018)) + "Quoted." + QString(QChar(0x2019)), "Quoted." },
        SanitizeCase { "quotedEmojiOnly", "\"\U0001F44D\U0001F3FD\"", "\U0001F44D\U0001F3FD" },
        SanitizeCase { "emojiAtBothEndsStays", "\U0001F44D x \U0001F44D", "\U0001F44D x \U0001F44D" },
        SanitizeCase { "quoteAndOneCharacter", "\"x", "\"x" },
        // Whether a quote is a character of its own depends on its neighbour: a mark that prepends
        // (one or two code units) joins the closing quote, a joiner or a skin tone the opening one.
        SanitizeCase { "prependBeforeClosingQuote", "\"x\u0600\"", "\"x\u0600\"" },
        SanitizeCase { "astralPrependBeforeClosingQuote", "\"x\U000110BD\"", "\"x\U000110BD\"" },
        SanitizeCase { "joinerAfterOpeningQuote", "\"\u200Dx\"", "\"\u200Dx\"" },
        SanitizeCase { "skinToneAfterOpeningQuote", "\"\U0001F3FBx\"", "\"\U0001F3FBx\"" },
        SanitizeCase { "quotedFlagAndFamily", "\"\U0001F1EB\U0001F1F7 \U0001F468\u200D\U0001F469\u200D\U0001F467\"",
            "\U0001F1EB\U0001F1F7 \U0001F468\u200D\U0001F469\u200D\U0001F467" },
        SanitizeCase { "loneSurrogatesInsideQuotes",
            "\"" + QString(QChar(0xDC00)) + "x" + QString(QChar(0xD800)) + "\"",
            QString(QChar(0xDC00)) + "x" + QString(QChar(0xD800)) }),
    [](const testing::TestParamInfo<SanitizeCase>& info) { return std::string(info.param.name); });

TEST(SanitizeEnhancementOutput, SwitchOffReturnsTextUnchanged)
{
    const QString reply = "  \"<think>x</think> Polished: hi\"\n\n\n";
    EXPECT_EQ(sanitizeEnhancementOutput(reply, false), reply);
}

TEST(SanitizeEnhancementOutput, ControlCharactersOtherThanLineFeedAndTabGoWhateverTheSwitch)
{
    // ESC and its terminal sequence's introducer, BEL, NUL, backspace, DEL, C1 (CSI); CR LF and NEL end lines.
    const QString reply = QStringLiteral("- Budget\x1b[2J agreed\a\n\t- Launch\b\x7f date\r\n- Next\u009b1m\u0085")
        + QChar(0) + QStringLiteral("done");
    const QString expected = QStringLiteral("- Budget[2J agreed\n\t- Launch date\n- Next1m\ndone");
    EXPECT_EQ(sanitizeEnhancementOutput(reply, false), expected);
    EXPECT_EQ(sanitizeEnhancementOutput(reply, true), expected);
    // A line ended by another control than LF stays a line of its own.
    for (const QString& lineEnd : { QStringLiteral("\r"), QStringLiteral("\r\n"), QStringLiteral("\u0085"),
             QStringLiteral("\v"), QStringLiteral("\f") }) {
        const QString bullets = QStringLiteral("- Budget agreed") + lineEnd + QStringLiteral("- Launch date agreed");
        for (const bool strip : { false, true })
            EXPECT_EQ(
                sanitizeEnhancementOutput(bullets, strip), QStringLiteral("- Budget agreed\n- Launch date agreed"))
                << lineEnd.toStdString() << strip;
    }
    // Printable text beyond the controls stays: NBSP, accents, emoji.
    const QString printable = QStringLiteral("Gr\u00fc\u00dfe\u00a0\U0001F680");
    EXPECT_EQ(sanitizeEnhancementOutput(printable, false), printable);
}

TEST(SanitizeEnhancementOutput, ReasoningStepKeepsSurroundingText)
{
    EXPECT_EQ(EnhancementOutputSanitizer::stripReasoningBlocks("a\n<think>x</think>\nb"), "a\n\nb");
}

class StripReasoningBlocksTest : public testing::TestWithParam<SanitizeCase>
{ };

TEST_P(StripReasoningBlocksTest, RemovesOnlyWholeReasoningBlocks)
{
    EXPECT_EQ(EnhancementOutputSanitizer::stripReasoningBlocks(GetParam().input), GetParam().expected);
}

// A block runs from its opening tag to the first closing tag of the same name; blocks are taken from
// left to right and never overlap.
INSTANTIATE_TEST_SUITE_P(Blocks, StripReasoningBlocksTest,
    testing::Values(SanitizeCase { "sameNameInsideEndsAtFirstClose", "<think>a<think>b</think>c</think>", "c</think>" },
        SanitizeCase { "unclosedOpeningJoinsTheNextBlock", "<think>x <think>y</think>z", "z" },
        SanitizeCase { "openingsWithoutClosesStay", "<a><a><think>t</think>", "<a><a>" },
        SanitizeCase { "severalBlocks", "<think>1</think><b>2</b><reasoning>3</reasoning>", "<b>2</b>" },
        SanitizeCase { "closeInOtherCase", "<THINK>x</think>y", "y" },
        SanitizeCase { "spacesAndLineBreaksInTags", "< think >x</ Think >y<think\n>x\n</think\n>z", "yz" },
        SanitizeCase { "emptyBlock", "<think></think>a", "a" },
        // The opening tag ends at its first '>', even inside an attribute's quotes.
        SanitizeCase { "greaterThanInAttribute", "<think a=\"x>y\">z</think>w", "w" },
        // A name may end where a word ends inside it, and is then closed by that shorter name.
        SanitizeCase { "nameEndsAtWordEnd", "<think-x>a</think>b", "b" },
        SanitizeCase { "nameEndingInColonNeedsItsOwnClose", "<think:>a</think:>b", "<think:>a</think:>b" },
        SanitizeCase { "letterAfterNameIsNoTag", "<thinké>a</thinké>b", "<thinké>a</thinké>b" },
        SanitizeCase { "longerNameClosesOnlyItself", "<thinking>x</think>y</thinking>z", "z" },
        SanitizeCase { "otherClosingName", "a<think>x</thinker>b", "a<think>x</thinker>b" },
        // The Kelvin sign is an upper-case k.
        SanitizeCase { "kelvinSignInName", "<thin\u212A>x</think>y", "y" },
        SanitizeCase { "closeBeforeOpen", "</think><think>x", "</think><think>x" },
        SanitizeCase { "crossingBlocks", "<think><b></think></b>", "</b>" }),
    [](const testing::TestParamInfo<SanitizeCase>& info) { return std::string(info.param.name); });

TEST(StripReasoningBlocks, MegabytesOfTagsAreStrippedInOnePass)
{
    using EnhancementOutputSanitizer::stripReasoningBlocks;
    // 128k opening tags that never close: searched for again from each of them, they took minutes.
    const QString openings = QStringLiteral("<a>").repeated(128 * 1024);
    EXPECT_EQ(stripReasoningBlocks(openings + QStringLiteral("<think>x</think>end")), openings + QStringLiteral("end"));
    EXPECT_EQ(stripReasoningBlocks(QStringLiteral("<think>") + openings + QStringLiteral("</think>end")),
        QStringLiteral("end"));
    // Many blocks to remove.
    EXPECT_EQ(stripReasoningBlocks(QStringLiteral("<think>x</think>y").repeated(200'000)),
        QStringLiteral("y").repeated(200'000));
    // A name with a word end after every letter: each shorter name is a candidate.
    const QString hyphenated = QStringLiteral("</a><") + QStringLiteral("a-").repeated(500'000) + QStringLiteral(">x");
    EXPECT_EQ(stripReasoningBlocks(hyphenated), hyphenated);
    EXPECT_EQ(stripReasoningBlocks(
                  QStringLiteral("<") + QStringLiteral("think-").repeated(300'000) + QStringLiteral(">x</think>y")),
        QStringLiteral("y"));
    // The whole sanitiser over a few megabytes of tags.
    const QString lines = QStringLiteral("<a></b>\n").repeated(450'000);
    EXPECT_EQ(sanitizeEnhancementOutput(lines, true), lines.chopped(1));
}

TEST(SanitizeEnhancementOutput, FenceStepKeepsLineBeforeAndTextBeforeFence)
{
    EXPECT_EQ(EnhancementOutputSanitizer::stripCodeFences("x\nsee ```py\ncode\n```"), "x\nsee code\n");
}

} // namespace
