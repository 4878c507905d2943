#pragma once

#include "core/SharedInstance.h"
#include "services/records/PerformanceMonitor.h"
#include "services/records/RecordLogFile.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QProcessEnvironment>
#include <QUuid>
#include <optional>

class Clock;
class UserDefaults;

// The performance records of finished dictations in "performance-sessions.json", bounded to the
// newest records, with medians and 95th percentiles over a time window. Safe from any thread.
class PerfStore final : public SharedInstance<PerfStore>
{
public:
    static constexpr int kDefaultMaximumRecords = 1000;
    static inline const QString recoveryPathKey = QStringLiteral("perfStoreLastRecoveryPath");

    struct SessionRecord
    {
        QUuid id;
        QDateTime recordedAt;
        qint64 schemaVersion = 1;
        QString recordType = QStringLiteral("performanceSession");
        double fixtureDurationSeconds = 0.0;
        QString modelID;
        QString modelPath;
        double loadSeconds = 0.0;
        double transcriptionSeconds = 0.0;
        double peakRssKiB = 0.0;
        double cpuPercent = 0.0;
        QString transcript;
        bool success = true;
        QString engine;
        std::optional<double> firstTickMs;
        std::optional<double> p50TickMs;
        std::optional<double> p95TickMs;
        double decodeMs = 0.0;
        QString vadMethod = QStringLiteral("unknown");
        QMap<QString, qint64> vadDecisionCounts;
        std::optional<QString> agreementDisposition;
        double cloudSeconds = 0.0;
        std::optional<double> enhancementMs;
        std::optional<QString> provider;

        bool operator==(const SessionRecord&) const = default;

        // The record of a finished dictation, made at `now`.
        static SessionRecord fromMetrics(const PerformanceMonitor::TranscriptionMetrics& metrics, const QDateTime& now);
    };

    struct Aggregate
    {
        qint64 count = 0;
        double medianDecodeMs = 0.0;
        double p95DecodeMs = 0.0;
        std::optional<double> medianEnhancementMs;
        std::optional<double> p95EnhancementMs;

        bool operator==(const Aggregate&) const = default;
    };

    // "performance-sessions.json" in the folder named by SAYLOREN_RESULTS_DIR when that is set and
    // not empty, else in the data folder.
    static QString defaultFilePath(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    // An empty path means the default file; a cap below 1 becomes 1. Reads the file once, here.
    PerfStore(const QString& filePath, int maximumRecords, UserDefaults& defaults, Clock& clock);

    QString filePath() const { return m_file.filePath(); }
    int maximumRecords() const { return m_maximumRecords; }
    QList<SessionRecord> records() const;
    void append(const SessionRecord& record);
    Aggregate aggregate(const QDateTime& since) const;
    // The same over a copy already taken, so figures shown together come from one snapshot.
    static Aggregate aggregate(const QList<SessionRecord>& records, const QDateTime& since);

    // Non-finite values are dropped; absent when none is left.
    static std::optional<double> median(QList<double> values);
    // Nearest rank.
    static std::optional<double> percentile95(QList<double> values);

    // Absent when a number is not finite (JSON cannot hold it).
    static std::optional<QByteArray> encode(const QList<SessionRecord>& records);
    static std::optional<QList<SessionRecord>> decode(const QByteArray& bytes);

private:
    void loadRecords();

    RecordLogFile m_file;
    int m_maximumRecords;
    UserDefaults& m_defaults;
    mutable QMutex m_lock;
    QList<SessionRecord> m_records;
};
