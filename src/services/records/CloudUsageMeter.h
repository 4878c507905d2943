#pragma once

#include "services/records/RecordLogFile.h"
#include "services/records/UsageMeter.h"

#include <QList>
#include <QMutex>

class Clock;

// The bounded log of metered cloud takes in "usage-meter.json". It meters only: nothing is limited
// or reported.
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
    QList<UsageRecord> records() const override;

    void record(const UsageRecord& usage) override;

    static QByteArray encode(const QList<UsageRecord>& records);
    static std::optional<QList<UsageRecord>> decode(const QByteArray& bytes);

private:
    void loadRecords();

    RecordLogFile m_file;
    int m_maximumRecords;
    mutable QMutex m_lock;
    QList<UsageRecord> m_records;
};
