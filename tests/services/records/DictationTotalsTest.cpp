/*
 * Checks the running totals of dictated words and speaking time, and the figures worked out from
 * them. recordSession() adds one dictation and updates the stored preferences; a new
 * DictationTotals, or loadStats(), reads them back as they stand.
 */
#include "services/records/DictationTotals.h"

#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

class DictationTotalsTest : public testing::Test
{
protected:
    TestEnvironment env;
    UserDefaults defaults { env.path("prefs.json"), env.clock() };
};

TEST_F(DictationTotalsTest, FirstDictationOnAFreshInstall)
{
    // Typing is reckoned at 1.5 seconds a word, or 40 words a minute: 50 words take 75 s, and less
    // 20 s of speaking that saves 55 s. The saving may be negative, as for 10 words in 20 s (15 -
    // 20). With no words and no time the averages are 0, yet the session counts.
    const struct
    {
        qint64 words;
        double duration;
        double typing, saved, perMinute, perSession;
    } cases[] = {
        { 50, 20, 75, 55, 150, 50 },
        { 10, 20, 15, -5, 30, 10 },
        { 0, 0, 0, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        for (const QString& key : defaults.keys())
            defaults.remove(key);
        DictationTotals totals(defaults);
        totals.recordSession(c.words, c.duration);
        EXPECT_EQ(totals.totalSpeakingTime(), c.duration);
        EXPECT_EQ(totals.estimatedTypingTime(), c.typing);
        EXPECT_EQ(totals.timeSaved(), c.saved);
        EXPECT_EQ(totals.wordsTranscribed(), c.words);
        EXPECT_EQ(totals.sessionsCompleted(), 1);
        EXPECT_EQ(totals.averageWordsPerMinute(), c.perMinute);
        EXPECT_EQ(totals.averageWordsPerSession(), c.perSession);
    }
}

TEST_F(DictationTotalsTest, TotalsAccumulateAndReadBackAsStored)
{
    DictationTotals totals(defaults);
    totals.recordSession(50, 20);
    totals.recordSession(30, 40);
    EXPECT_EQ(totals.totalSpeakingTime(), 60);
    EXPECT_EQ(totals.estimatedTypingTime(), 120);
    EXPECT_EQ(totals.timeSaved(), 60);
    // The rate comes from the totals, 80 words in 60 s; the mean of the two sessions' rates, 150
    // and 45, would be 97.5.
    EXPECT_EQ(totals.averageWordsPerMinute(), 80);
    EXPECT_EQ(totals.averageWordsPerSession(), 40);
    EXPECT_EQ(defaults.integerValue(QStringLiteral("wordsTranscribed")), 80);

    // Stored values are taken as they are, not recomputed.
    defaults.setDouble(QStringLiteral("averageWordsPerMinute"), 999.5);
    totals.loadStats();
    EXPECT_EQ(totals.averageWordsPerMinute(), 999.5);
    DictationTotals reloaded(defaults);
    EXPECT_EQ(reloaded.sessionsCompleted(), 2);
    EXPECT_EQ(reloaded.timeSaved(), 60);
}

TEST_F(DictationTotalsTest, ANonFiniteDurationDoesNotWipeTheTotals)
{
    DictationTotals totals(defaults);
    totals.recordSession(50, 20);
    totals.recordSession(10, std::nan(""));
    totals.recordSession(10, INFINITY);
    // Flushing and reloading sends the totals through the preferences file, where a NaN or an
    // infinity could not be kept as a number.
    defaults.flush();
    defaults.reload();
    DictationTotals reloaded(defaults);
    EXPECT_EQ(reloaded.totalSpeakingTime(), 20);
    EXPECT_EQ(reloaded.wordsTranscribed(), 70);
    // The words of all three sessions count, 70 x 1.5 = 105, but only the first one's 20 seconds
    // of speaking.
    EXPECT_EQ(reloaded.timeSaved(), 105 - 20);
}

} // namespace
