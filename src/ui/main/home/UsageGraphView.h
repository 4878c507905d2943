#pragma once

#include "services/records/AnalyticsManager.h"
#include "ui/main/home/UsageGraphModel.h"

#include <QList>
#include <QWidget>
#include <optional>

class Clock;
class QAbstractButton;
class QLabel;
class UsageChartArea;

// The "Usage Over Time" card: the words of each day of the chosen period as bars, with the period
// picker above and the total and daily average below. It only reads the statistics it is given.
class UsageGraphView : public QWidget
{
    Q_OBJECT
public:
    // The days shown end with today on `clock`.
    UsageGraphView(const UsageStatistics& stats, Clock& clock, QWidget* parent = nullptr);

    // New statistics keep the period on show.
    void setStatistics(const UsageStatistics& stats);
    UsageGraph::TimePeriod selectedPeriod() const { return m_period; }
    void setSelectedPeriod(UsageGraph::TimePeriod period);
    // What is on show, as of the last time the card was brought up to date.
    const UsageGraphModel& model() const { return *m_model; }
    QAbstractButton* periodButton(UsageGraph::TimePeriod period) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyColours();

    UsageStatistics m_stats;
    Clock& m_clock;
    UsageGraph::TimePeriod m_period = UsageGraph::TimePeriod::oneMonth;
    std::optional<UsageGraphModel> m_model;
    QList<QAbstractButton*> m_periodButtons;
    QLabel* m_title = nullptr;
    UsageChartArea* m_chart = nullptr;
    QLabel* m_totalCaption = nullptr;
    QLabel* m_totalValue = nullptr;
    QLabel* m_averageCaption = nullptr;
    QLabel* m_averageValue = nullptr;
};
