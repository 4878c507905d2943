#pragma once

#include "core/Decimal.h"
#include "core/SharedInstance.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

// One metered cloud take.
struct UsageRecord
{
    QString provider;
    QString model;
    double seconds = 0.0;
    QDateTime startedAt;
    QString disposition;

    bool operator==(const UsageRecord&) const = default;
};

// The log of metered cloud usage, with cost estimates from a fixed table of per-minute prices.
class UsageMeter : public QObject, public SharedInstance<UsageMeter>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Appends the record, keeping the newest ones.
    virtual void record(const UsageRecord& usage) = 0;
    // A copy taken under the meter's lock, oldest first.
    virtual QList<UsageRecord> records() const = 0;

    // The estimate for one record; absent when its service and model have no price.
    static std::optional<Decimal> estimatedCost(const UsageRecord& usage);
    // The sum over the records, an unpriced one counting as 0.
    static Decimal estimatedTotal(const QList<UsageRecord>& records);
};
