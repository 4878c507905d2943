#pragma once

#include "ui/main/home/InsightsCardFrame.h"
#include "ui/main/home/InsightsModel.h"

class QLabel;
class PeakChip;
class RhythmHistogram;

// The hours of the day at which the user dictates: 24 bars, the three busiest hours named.
class SpeakingRhythmCard : public InsightsCardFrame
{
    Q_OBJECT
public:
    // Hours are counted in `zone`.
    SpeakingRhythmCard(const QList<QDateTime>& historyDates, const QTimeZone& zone, QWidget* parent = nullptr);

    // Shows the hours of new dates in the same card.
    void setHistoryDates(const QList<QDateTime>& historyDates, const QTimeZone& zone);

    const std::array<qint64, 24>& hourBuckets() const { return m_buckets; }
    const QList<PeakHour>& peaks() const { return m_peaks; }
    // The bars; absent when there is no dictation yet.
    QWidget* histogram() const;

private:
    std::array<qint64, 24> m_buckets {};
    QList<PeakHour> m_peaks;
    bool m_hasDates = false;
    RhythmHistogram* m_histogram = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_peakRow = nullptr;
    QList<PeakChip*> m_peakChips;
};
