#pragma once

#include "ui/main/home/InsightsCardFrame.h"
#include "ui/main/home/InsightsModel.h"

#include <optional>

class QLabel;
class QScrollArea;

// The calendar heatmap of the last 26 weeks: each day shaded by the words dictated on it, with the
// figures of the day under the pointer or the keyboard. Assistive technology reads that day from the
// grid's description; the pointer also shows it as the cell's tooltip.
class ConsistencyHeatmapCard : public InsightsCardFrame
{
    Q_OBJECT
public:
    // `today` is the moment the card is built for; days are counted in `zone`.
    ConsistencyHeatmapCard(const QMap<QString, DailyStats>& dailyStats, const QList<QDateTime>& historyDates,
        const QDateTime& today, const QTimeZone& zone, QWidget* parent = nullptr);

    // Shows new figures in the same grid, so the pointer's or the keyboard's day and the focus stay;
    // that day shows its new figures, or none once it has left the grid.
    void setInputs(const QMap<QString, DailyStats>& dailyStats, const QList<QDateTime>& historyDates,
        const QDateTime& today, const QTimeZone& zone);

    const QList<QList<HeatmapDay>>& weeks() const { return m_weeks; }
    const HeatmapTotals& totals() const { return m_totals; }
    const std::optional<HeatmapDay>& hovered() const { return m_hovered; }
    // The grid of cells, inside its horizontal scroll view.
    QWidget* grid() const { return m_grid; }
    QScrollArea* gridScrollArea() const { return m_scrollArea; }

private:
    friend class HeatmapGrid;
    void setHovered(const std::optional<HeatmapDay>& day);
    // Makes the day `columns` weeks and `rows` days from the hovered one (today's when none) the
    // hovered day, as the keyboard moves through the grid; held at the grid's edges.
    void moveFocusedDay(int columns, int rows);
    void showHoverLine();

    QList<QList<HeatmapDay>> m_weeks;
    HeatmapTotals m_totals;
    // The moment the card was built for, in the zone its days are counted in.
    QDateTime m_today;
    std::optional<HeatmapDay> m_hovered;
    QLabel* m_summary = nullptr;
    QLabel* m_hoverDate = nullptr;
    QLabel* m_hoverFirstDot = nullptr;
    QLabel* m_hoverWords = nullptr;
    QLabel* m_hoverSecondDot = nullptr;
    QLabel* m_hoverSessions = nullptr;
    QLabel* m_hoverMessage = nullptr;
    QWidget* m_grid = nullptr;
    QScrollArea* m_scrollArea = nullptr;
};
