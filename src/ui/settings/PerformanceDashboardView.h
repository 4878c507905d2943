#pragma once

#include "ui/settings/PerformanceDashboardModel.h"

#include <QWidget>

class Clock;
class QLabel;
class QVBoxLayout;

// The Performance tab: the timings of the most recent recorded dictation, medians and 95th
// percentiles over the last 30 days, and an estimate of the cloud transcription cost. It has no
// controls; it reads both stores once each time it is shown and follows no later change.
class PerformanceDashboardView : public QWidget
{
    Q_OBJECT
public:
    PerformanceDashboardView(PerfStore& store, UsageMeter& meter, Clock& clock, QWidget* parent = nullptr);

    // What the last showing read.
    const PerformanceDashboardModel::Figures& figures() const { return m_figures; }
    // The value line of the metric labelled `label`, while it is shown.
    QLabel* metricValue(const QString& label) const;

    // Reads the stores again and rebuilds the figures.
    void reload();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeBody();
    QWidget* makeSection(
        const QString& heading, const QList<PerformanceDashboardModel::MetricRow>& rows, QWidget* parent, bool asCard);
    QWidget* makeMetricRow(const PerformanceDashboardModel::MetricRow& row, QWidget* parent);

    PerfStore& m_store;
    UsageMeter& m_meter;
    Clock& m_clock;
    PerformanceDashboardModel::Figures m_figures;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    // The first showing uses what the constructor read.
    bool m_readForFirstShowing = true;
};
