/*
 * Answers hardware queries from public fields, noting the getter's name before returning the
 * value. Fields are read at call time, so a test may change one between calls, and a name recorded
 * twice shows that the value was asked for again rather than kept.
 */
#pragma once

#include "platform/SystemInfo.h"
#include "support/fakes/CallRecorder.h"

// Hardware values a test chooses; records each read.
class FakeSystemInfo : public SystemInfo, public CallRecorder
{
public:
    // Empty until a test sets it, as are `brand` and `features`.
    QString model;
    QString brand;
    QString machineName = QStringLiteral("x86_64");
    // The LL suffix matters: 16 × 1,073,741,824 = 17,179,869,184 overflows a 32-bit int.
    qint64 memory = 16LL * 1'073'741'824;
    int cores = 8;
    int processors = 16;
    QStringList features;
    QString userName = QStringLiteral("Ann Lee");

    QString hardwareModel() const override
    {
        record(QStringLiteral("hardwareModel"));
        return model;
    }
    QString cpuBrandString() const override
    {
        record(QStringLiteral("cpuBrandString"));
        return brand;
    }
    QString machine() const override
    {
        record(QStringLiteral("machine"));
        return machineName;
    }
    qint64 physicalMemory() const override
    {
        record(QStringLiteral("physicalMemory"));
        return memory;
    }
    int coreCount() const override
    {
        record(QStringLiteral("coreCount"));
        return cores;
    }
    int processorCount() const override
    {
        record(QStringLiteral("processorCount"));
        return processors;
    }
    QStringList cpuFeatures() const override
    {
        record(QStringLiteral("cpuFeatures"));
        return features;
    }
    QString fullUserName() const override
    {
        record(QStringLiteral("fullUserName"));
        return userName;
    }
};
