/*
 * Holds two cards in one box layout and turns its direction when the section's width crosses a
 * threshold. A resize leads to setStacked, which places the cards anew only when the state
 * changes. New inputs go to both cards with one zone read from the clock at that moment, so both
 * count days alike.
 */
#include "ui/main/home/DashboardInsightsSection.h"

#include "core/Clock.h"
#include "ui/main/home/ConsistencyHeatmapCard.h"
#include "ui/main/home/InsightsModel.h"
#include "ui/main/home/SpeakingRhythmCard.h"

#include <QBoxLayout>
#include <QResizeEvent>

DashboardInsightsSection::DashboardInsightsSection(Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    const QTimeZone zone = m_clock.timeZone();
    m_heatmap = new ConsistencyHeatmapCard({}, {}, m_clock.now(), zone, this);
    m_rhythm = new SpeakingRhythmCard({}, zone, this);
    m_layout->addWidget(m_heatmap, 1);
    m_layout->addWidget(m_rhythm, 1);
    // Places the cards side by side from the start, because setStacked(false) would return without
    // doing so.
    placeCards();
}

void DashboardInsightsSection::setInputs(
    const QMap<QString, DailyStats>& dailyStats, const QList<QDateTime>& historyDates)
{
    const QTimeZone zone = m_clock.timeZone();
    m_heatmap->setInputs(dailyStats, historyDates, m_clock.now(), zone);
    m_rhythm->setHistoryDates(historyDates, zone);
}

void DashboardInsightsSection::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Strictly below: a section exactly at the threshold stays side by side.
    setStacked(event->size().width() < InsightsModel::kStackedBelowWidth);
}

void DashboardInsightsSection::setStacked(bool stacked)
{
    if (stacked == m_stacked)
        return;
    m_stacked = stacked;
    placeCards();
}

void DashboardInsightsSection::placeCards()
{
    m_layout->setDirection(m_stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Side by side, each card keeps its own height at the top; stacked, each spans the width.
    const Qt::Alignment alignment = m_stacked ? Qt::Alignment() : Qt::AlignTop;
    m_layout->setAlignment(m_heatmap, alignment);
    m_layout->setAlignment(m_rhythm, alignment);
}
