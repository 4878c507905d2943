#pragma once

#include "core/SharedInstance.h"

#include <QDateTime>
#include <QObject>
#include <QString>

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

// The log of metered cloud usage.
class UsageMeter : public QObject, public SharedInstance<UsageMeter>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Appends the record, keeping the newest ones.
    virtual void record(const UsageRecord& usage) = 0;
};
