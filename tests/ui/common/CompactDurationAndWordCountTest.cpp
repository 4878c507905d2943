#include "support/QtPrinters.h"
#include "ui/common/CompactDuration.h"
#include "ui/common/WordCount.h"

#include <gtest/gtest.h>
#include <limits>

TEST(CompactDurationTest, SecondsMinutesAndHours)
{
    struct Case
    {
        double seconds;
        QString text;
    };
    const Case cases[] = {
        { -30.0, "0s" },
        { std::numeric_limits<double>::quiet_NaN(), "0s" },
        { 0.0, "0s" },
        { 59.99, "59s" },
        { 60.0, "1m 0s" },
        { 185.0, "3m 5s" },
        { 3599.0, "59m 59s" },
        { 3600.0, "1h 0m" },
        { 7505.0, "2h 5m" },
        { 90061.0, "25h 1m" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatCompactDuration(c.seconds), c.text);
    }
    // No overflow on a value no whole number of seconds holds.
    EXPECT_TRUE(formatCompactDuration(std::numeric_limits<double>::infinity()).endsWith("m"));
}

TEST(WordCountTest, PiecesBetweenAnyUnicodeWhiteSpace)
{
    struct Case
    {
        QString text;
        int words;
    };
    const Case cases[] = {
        { "", 0 },
        { " \t\n ", 0 },
        { "one", 1 },
        { "  one\ttwo\n\nthree  ", 3 },
        // No-break, thin, ideographic, line and paragraph separators, and NEL separate too.
        { QString::fromUtf8("a\u00A0b\u3000c\u2028d\u2029e\u0085f\u2009g\u000Bh"), 8 },
        // A zero-width space is no white space; punctuation is part of a word.
        { QString::fromUtf8("a\u200Bb , c"), 3 },
        { QString::fromUtf8("😀 naïve café"), 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(wordCount(c.text), c.words);
    }
}
