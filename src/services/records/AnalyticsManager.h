#pragma once

#include "core/SharedInstance.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <optional>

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

// The usage statistics: dictations, words, recording time and errors per kind and per day.
class AnalyticsManager : public QObject, public SharedInstance<AnalyticsManager>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Counts one dictation; the times are in seconds.
    virtual void recordTranscription(qint64 wordCount, double recordingDuration, double processingTime) = 0;
    // Counts one error of `errorType` ("Transcription", "VAD", ...).
    virtual void recordError(const QString& errorType) = 0;
    // The figures as they stand; statisticsChanged() follows every recorded dictation or error.
    virtual const UsageStatistics& statistics() const = 0;

signals:
    void statisticsChanged();
};
