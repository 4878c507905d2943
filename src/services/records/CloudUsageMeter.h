#pragma once

#include "core/Decimal.h"
#include "services/records/RecordLogFile.h"
#include "services/records/UsageMeter.h"

#include <QList>
#include <QMutex>
#include <optional>

class Clock;

// The bounded log of metered cloud takes in "usage-meter.json", with cost estimates from a fixed
// table of per-minute prices. It meters only: nothing is limited or reported.
class CloudUsageMeter final : public UsageMeter
{
    Q_OBJECT
public:
    static constexpr int kDefaultMaximumRecords = 500;

    // "usage-meter.json" in the data folder.
    static QString defaultFilePath();

    // An empty path means the default file; a cap below 1 becomes 1. Reads the log once, here.
    CloudUsageMeter(const QString& filePath, int maximumRecords, Clock& clock, QObject* parent = nullptr);

    QString filePath() const { return m_file.filePath(); }
    int maximumRecords() const { return m_maximumRecords; }
    // A copy taken under the lock, oldest first.
    QList<UsageRecord> records() const;

    void record(const UsageRecord& usage) override;

    // The estimate for one record; absent when its service and model have no price.
    static std::optional<Decimal> estimatedCost(const UsageRecord& usage);
    // The sum over the records, an unpriced one counting as 0.
    static Decimal estimatedTotal(const QList<UsageRecord>& records);

    static QByteArray encode(const QList<UsageRecord>& records);
    static std::optional<QList<UsageRecord>> decode(const QByteArray& bytes);

private:
    void loadRecords();

    RecordLogFile m_file;
    int m_maximumRecords;
    mutable QMutex m_lock;
    QList<UsageRecord> m_records;
};
