#pragma once

#include "services/records/AnalyticsManager.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QWidget>

class Clock;
class ConsistencyHeatmapCard;
class QBoxLayout;
class SpeakingRhythmCard;

// The home page's insights: the consistency heatmap and the speaking rhythm, side by side, or one
// above the other when the section is narrower than 820 pt.
class DashboardInsightsSection : public QWidget
{
    Q_OBJECT
public:
    // Shows no activity until given the inputs; `clock` gives today and the zone days are counted in.
    explicit DashboardInsightsSection(Clock& clock, QWidget* parent = nullptr);

    // Brings both cards to the per-day statistics and the dates of the history's dictations (in any
    // order), for the clock's current day; the cards themselves stay, with the focus and hover in them.
    void setInputs(const QMap<QString, DailyStats>& dailyStats, const QList<QDateTime>& historyDates);

    bool isStacked() const { return m_stacked; }
    ConsistencyHeatmapCard* heatmapCard() const { return m_heatmap; }
    SpeakingRhythmCard* rhythmCard() const { return m_rhythm; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setStacked(bool stacked);
    void placeCards();

    Clock& m_clock;
    QBoxLayout* m_layout;
    ConsistencyHeatmapCard* m_heatmap = nullptr;
    SpeakingRhythmCard* m_rhythm = nullptr;
    bool m_stacked = false;
};
