#pragma once

#include "services/records/AnalyticsManager.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QTimeZone>
#include <optional>

class Clock;
class UserDefaults;

// Figures of one calendar day; a day missing from the map counts as all zeros.
struct DailyStats
{
    qint64 transcriptionCount = 0;
    qint64 wordCount = 0;
    double recordingTime = 0.0;
    qint64 errorCount = 0;

    bool operator==(const DailyStats&) const = default;
};

struct UsageStatistics
{
    qint64 totalTranscriptions = 0;
    qint64 totalWords = 0;
    double totalRecordingTime = 0.0;
    double averageTranscriptionTime = 0.0;
    qint64 errorCount = 0;
    std::optional<QDateTime> lastUsedDate;
    std::optional<QDateTime> firstUsedDate;
    // Keyed by the local day, "yyyy-MM-dd".
    QMap<QString, DailyStats> dailyStats;
    QMap<QString, qint64> errorBreakdown;

    bool operator==(const UsageStatistics&) const = default;

    // Compact JSON text; absent when a figure is not finite (JSON has no NaN or infinity).
    std::optional<QByteArray> toJson() const;
    // Every figure and both maps are required; the two dates are optional.
    static std::optional<UsageStatistics> fromJson(const QByteArray& json);
};

// The usage statistics, stored as one JSON text under "usageStatistics". Main thread only.
class UsageAnalytics final : public AnalyticsManager
{
    Q_OBJECT
public:
    static inline const QString statsKey = QStringLiteral("usageStatistics");
    // Where a stored value that no longer decodes is kept before the next save replaces it.
    static inline const QString corruptKey = QStringLiteral("usageStatistics.corrupt");

    UsageAnalytics(UserDefaults& defaults, Clock& clock, QObject* parent = nullptr);

    const UsageStatistics& statistics() const { return m_statistics; }

    void recordTranscription(qint64 wordCount, double recordingDuration, double processingTime) override;
    void recordError(const QString& errorType) override;
    void saveStatistics();
    void loadStatistics();

    // The local calendar day of `moment` in `zone`, with ASCII digits in every locale, so the
    // dashboard finds days under the same keys.
    static QString dayKey(const QDateTime& moment, const QTimeZone& zone);

signals:
    void statisticsChanged();

private:
    UserDefaults& m_defaults;
    Clock& m_clock;
    UsageStatistics m_statistics;
};
