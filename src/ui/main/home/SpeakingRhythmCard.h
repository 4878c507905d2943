#pragma once

#include "ui/main/home/InsightsCardFrame.h"
#include "ui/main/home/InsightsModel.h"

// The hours of the day at which the user dictates: 24 bars, the three busiest hours named.
class SpeakingRhythmCard : public InsightsCardFrame
{
    Q_OBJECT
public:
    // Hours are counted in `zone`.
    SpeakingRhythmCard(const QList<QDateTime>& historyDates, const QTimeZone& zone, QWidget* parent = nullptr);

    const std::array<qint64, 24>& hourBuckets() const { return m_buckets; }
    const QList<PeakHour>& peaks() const { return m_peaks; }
    // The bars; absent when there is no dictation yet.
    QWidget* histogram() const { return m_histogram; }

private:
    std::array<qint64, 24> m_buckets;
    QList<PeakHour> m_peaks;
    QWidget* m_histogram = nullptr;
};
