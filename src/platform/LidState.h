#pragma once

#include <QString>

// Whether the computer's lid is closed, from the ACPI lid button the kernel shows under /proc.
class LidState
{
public:
    // `procRoot` is where the proc file system is mounted (tests use a folder of their own).
    explicit LidState(QString procRoot = QStringLiteral("/proc"));

    // True only when the first lid (by name) says "closed"; no lid, or a state that cannot be
    // read, counts as open. Asked again on every call.
    bool isLidClosed() const;

private:
    QString m_procRoot;
};
