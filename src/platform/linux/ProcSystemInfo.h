#pragma once

#include "platform/SystemInfo.h"

// Reads /proc/cpuinfo, /proc/meminfo and the firmware's product name under /sys, and the user's
// entry of the password database. The roots are parameters so that tests can hand it sample files.
class ProcSystemInfo : public SystemInfo
{
public:
    explicit ProcSystemInfo(QString procRoot = QStringLiteral("/proc"), QString sysRoot = QStringLiteral("/sys"));

    QString hardwareModel() const override;
    QString cpuBrandString() const override;
    QString machine() const override;
    // MemTotal leaves out what the kernel and the firmware keep for themselves, so it is rounded up
    // to whole GiB: a 16 GiB computer reports 16 GiB, not 15.5.
    qint64 physicalMemory() const override;
    // Distinct cores of the processors cpuinfo lists (by package and core id); a processor that
    // names no core, as on ARM, is one.
    int coreCount() const override;
    // The processors cpuinfo lists, one entry per hardware thread.
    int processorCount() const override;
    // The first processor's "flags" (x86) or "Features" (ARM) line.
    QStringList cpuFeatures() const override;
    // From the password database entry of this process's user.
    QString fullUserName() const override;

    // The name in a GECOS field: its first comma-separated part (the others hold room and phone
    // numbers), else `loginName`. The database holds bytes; they are read as UTF-8.
    static QString fullUserNameFrom(const QByteArray& gecos, const QByteArray& loginName);

private:
    QString cpuInfoField(const QString& name) const;
    QString cpuInfo() const;

    QString m_procRoot;
    QString m_sysRoot;
};
