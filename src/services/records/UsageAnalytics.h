#pragma once

#include "services/records/AnalyticsManager.h"

#include <QDateTime>
#include <QTimeZone>

class Clock;
class UserDefaults;

// The usage statistics, stored as one JSON text under "usageStatistics". Main thread only.
class UsageAnalytics final : public AnalyticsManager
{
    Q_OBJECT
public:
    static inline const QString statsKey = QStringLiteral("usageStatistics");
    // Where a stored value that no longer decodes is kept before the next save replaces it.
    static inline const QString corruptKey = QStringLiteral("usageStatistics.corrupt");

    UsageAnalytics(UserDefaults& defaults, Clock& clock, QObject* parent = nullptr);

    const UsageStatistics& statistics() const override { return m_statistics; }

    void recordTranscription(qint64 wordCount, double recordingDuration, double processingTime) override;
    void recordError(const QString& errorType) override;
    void saveStatistics();
    void loadStatistics();

    // The local calendar day of `moment` in `zone`, with ASCII digits in every locale, so the
    // dashboard finds days under the same keys.
    static QString dayKey(const QDateTime& moment, const QTimeZone& zone);

private:
    UserDefaults& m_defaults;
    Clock& m_clock;
    UsageStatistics m_statistics;
};
