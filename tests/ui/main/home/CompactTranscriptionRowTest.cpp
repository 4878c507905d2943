/*
 * Checks the three short texts of a history row: its length, its word count and its time of day.
 * Each is called directly with plain values, without building a list or a widget.
 */
#include "support/QtPrinters.h"
#include "ui/main/home/CompactTranscriptionRowModel.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// On 8 March 2026 at 14:05 UTC this zone is already at UTC-4, giving 10:05; the winter offset of
// UTC-5 would give 9:05.
const QTimeZone kZone("America/New_York");

TranscriptionHistoryItem historyItem(const QString& text, double duration = 12.5)
{
    TranscriptionHistoryItem item;
    item.id = QUuid::createUuid();
    // 10:05 in New York on the day its clocks go forward.
    item.date = QDateTime(QDate(2026, 3, 8), QTime(14, 5), Qt::UTC);
    item.duration = duration;
    item.text = text;
    item.originalText = QStringLiteral("what the engine heard");
    item.rawTranscriptionText = QStringLiteral("what the cleaner got");
    return item;
}

// Fractions are cut, not rounded: 59.9 stays "59s". 3725 seconds are 62 * 60 + 5, and the minutes
// run on past 60. Negative, NaN and infinite lengths read "0s"; the latter two have to be caught
// before a conversion to an integer, which C++ leaves undefined for them.
TEST(CompactTranscriptionRowModelTest, LengthsReadInWholeSecondsAndMinutesWithoutHours)
{
    const struct
    {
        double seconds;
        const char* shown;
    } cases[] = {
        { 0.4, "0s" },
        { 59.9, "59s" },
        { 60, "1m 0s" },
        { 3725, "62m 5s" },
        { -3, "0s" },
        { std::nan(""), "0s" },
        { std::numeric_limits<double>::infinity(), "0s" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompactTranscriptionRowModel::formatRowDuration(c.seconds), QString::fromUtf8(c.shown)) << c.seconds;
}

// A line separator and a lone carriage return divide words too, and a run of white space counts
// once, so blank text gives 0.
TEST(CompactTranscriptionRowModelTest, WordsAreThePiecesBetweenWhiteSpaceAndLineBreaks)
{
    const struct
    {
        const char* text;
        const char* shown;
    } cases[] = {
        { "", "0 words" },
        { "  \n\n \t", "0 words" },
        { "  hello\n\nworld  ", "2 words" },
        { "one", "1 words" },
        { "a\tb\u2028c\rd", "4 words" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompactTranscriptionRowModel::wordsText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown))
            << c.text;
}

TEST(CompactTranscriptionRowModelTest, TimeOfDayIsTheLocalesShortTimeInTheClocksZone)
{
    const QDateTime date = historyItem(QString()).date;
    EXPECT_EQ(CompactTranscriptionRowModel::timeText(date, kZone, QLocale(QLocale::English, QLocale::UnitedStates)),
        QStringLiteral("10:05 AM"));
    EXPECT_EQ(CompactTranscriptionRowModel::timeText(date, kZone, QLocale(QLocale::German, QLocale::Germany)),
        QStringLiteral("10:05"));
}

} // namespace
