/*
 * Derives the day count and the speaking speed once, in the constructor, and keeps a copy of the
 * statistics from which the other figures are formatted on request. The clamped speed serves both
 * the speed card and the efficiency card, so the two agree. Recording time is in seconds and is
 * divided by 60 wherever minutes are needed.
 */
#include "ui/main/home/StatsDetailModel.h"

#include "core/CalendarDays.h"
#include "ui/common/StatFormat.h"
#include "ui/common/ViewStyle.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// Used for both the time saved and the efficiency, so both compare with the same typist.
constexpr double kStatsTypingWordsPerMinute = 40.0;

// The class is no QObject and has no tr of its own, so the translation context is given by name.
QString statsText(const char* text)
{
    return QCoreApplication::translate("StatsDetailModel", text);
}

} // namespace

StatsDetailModel::StatsDetailModel(
    const UsageStatistics& stats, const QDateTime& firstLaunchDate, const QDateTime& now, const QTimeZone& zone)
    : m_stats(stats)
{
    const qint64 days = CalendarDays::daysBetween(firstLaunchDate, now, zone).value_or(0);
    // A first launch yesterday gives 1 + 1 = 2. An unknown difference counts as 0 days, and a
    // launch date later than now cannot bring the result below 1.
    m_daysOfUse = std::max<qint64>(days + 1, 1);
    // Without recording time there is nothing to divide by, and the default speed stays.
    if (stats.totalRecordingTime > 0) {
        const double perMinute = double(stats.totalWords) / (stats.totalRecordingTime / 60.0);
        // 100 words in 120 seconds make 50 a minute, which is raised to 80; 800 in the same time
        // make 400, cut to 300.
        m_wordsPerMinute = perMinute <= 80 ? 80 : std::min(perMinute, 300.0);
    }
}

QString StatsDetailModel::daysOfUseTitle() const
{
    return statsText("Days with Sayloren");
}

QString StatsDetailModel::daysOfUseSentence() const
{
    const QString unit = m_daysOfUse == 1 ? statsText("day") : statsText("days");
    return statsText("You've been using Sayloren for %1 %2!").arg(m_daysOfUse).arg(unit);
}

// 400 words take 10 minutes to type; spoken in 240 seconds they save (10 - 4) * 60 = 360 seconds.
double StatsDetailModel::timeSavedSeconds() const
{
    return (double(m_stats.totalWords) / kStatsTypingWordsPerMinute - m_stats.totalRecordingTime / 60.0) * 60.0;
}

QList<StatDetailCard> StatsDetailModel::cards() const
{
    // The speed's fraction is cut off for its card, while efficiency divides the uncut value: 120
    // a minute gives 3.0x, and the clamp keeps it between 2.0x and 7.5x.
    const QString transcriptions = QString::number(m_stats.totalTranscriptions);
    return {
        { statsText("Transcriptions"), transcriptions, QStringLiteral("doc.text.fill"), ViewStyle::systemBlue(),
            QStringLiteral("+") + transcriptions },
        { statsText("Words"), formatStatNumber(m_stats.totalWords), QStringLiteral("text.alignleft"),
            ViewStyle::copiedGreen(), statsText("Total") },
        { statsText("Recording Time"), formatStatDuration(m_stats.totalRecordingTime), QStringLiteral("clock.fill"),
            QColor(255, 149, 0), statsText("Active") },
        { statsText("Speaking Speed"), QString::number(qint64(m_wordsPerMinute)) + statsText(" WPM"),
            QStringLiteral("gauge.high"), QColor(175, 82, 222), statsText("Average") },
        // Clamped by the shared format: a speaker slower than typing saves no time rather than a negative one.
        { statsText("Time Saved"), formatStatDuration(timeSavedSeconds()), QStringLiteral("bolt.fill"),
            QColor(255, 204, 0), statsText("vs. typing") },
        { statsText("Efficiency"), QString::asprintf("%.1fx", m_wordsPerMinute / kStatsTypingWordsPerMinute),
            QStringLiteral("arrow.up.circle.fill"), QColor(255, 45, 85), statsText("Faster") },
    };
}
