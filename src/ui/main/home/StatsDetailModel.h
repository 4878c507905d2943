#pragma once

#include "services/records/AnalyticsManager.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

// One card of the stats sheet: a figure under its coloured symbol, with a small badge.
struct StatDetailCard
{
    QString title;
    QString value;
    QString icon;
    QColor color;
    QString trend;
};

// What the "Your Stats" sheet shows: the days since the first launch and six figures derived from
// the all-time statistics.
class StatsDetailModel
{
public:
    StatsDetailModel(
        const UsageStatistics& stats, const QDateTime& firstLaunchDate, const QDateTime& now, const QTimeZone& zone);

    // The day of the first launch is day 1.
    qint64 daysOfUse() const { return m_daysOfUse; }
    // The card says what its number counts: the days since the first launch, not a streak.
    QString daysOfUseTitle() const;
    QString daysOfUseSentence() const;
    // Words per spoken minute, kept between 80 and 300; 150 before anything was recorded.
    double wordsPerMinute() const { return m_wordsPerMinute; }
    // Typing the words at 40 per minute less the time spoken; negative for slow speakers.
    double timeSavedSeconds() const;
    QList<StatDetailCard> cards() const;

private:
    UsageStatistics m_stats;
    qint64 m_daysOfUse = 1;
    double m_wordsPerMinute = 150;
};
