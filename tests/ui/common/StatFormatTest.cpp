/*
 * Checks how statistics are written: counts grouped as the default locale asks, and durations in a
 * short form of two units at most.
 */
#include "ui/common/StatFormat.h"

#include "support/QtPrinters.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(StatFormatTest, CountsAreGroupedByTheLocale)
{
    // A copy of the default locale, taken before the loop changes it for the whole process and put
    // back at the end so that later tests are not affected.
    const QLocale before;
    struct Case
    {
        QLocale::Language language;
        QLocale::Territory territory;
        qint64 value;
        QString text;
    };
    const Case cases[] = {
        { QLocale::English, QLocale::UnitedStates, 0, "0" },
        { QLocale::English, QLocale::UnitedStates, 999, "999" },
        { QLocale::English, QLocale::UnitedStates, 12345, "12,345" },
        { QLocale::English, QLocale::UnitedStates, 1234567, "1,234,567" },
        { QLocale::German, QLocale::Germany, 12345, "12.345" },
        { QLocale::C, QLocale::AnyTerritory, 12345, "12345" },
    };
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(c.language, c.territory));
        EXPECT_EQ(formatStatNumber(c.value), c.text) << c.value;
    }
    QLocale::setDefault(before);
}

// Time saved goes negative for a speaker slower than typing; it shows as none.
TEST(StatFormatTest, DurationsFollowTheShortFormAndNeverGoNegative)
{
    struct Case
    {
        double seconds;
        QString text;
    };
    // Units below the two shown are dropped, not rounded: 18517.5 seconds are 5 hours and 517.5
    // seconds, which is 8.6 minutes and reads "5h 8m".
    const Case cases[] = {
        { 59, "59s" },
        { 60, "1m 0s" },
        { 3599, "59m 59s" },
        { 3600, "1h 0m" },
        { 7265, "2h 1m" },
        { 18517.5, "5h 8m" },
        { -300, "0s" },
        { std::numeric_limits<double>::quiet_NaN(), "0s" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatStatDuration(c.seconds), c.text) << c.seconds;
}

} // namespace
