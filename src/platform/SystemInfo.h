#pragma once

#include <QString>
#include <QStringList>

// What the operating system tells of the hardware (the values the hardware fit of speech models is
// judged on) and of the logged-in user. Every call reads them again.
class SystemInfo
{
public:
    virtual ~SystemInfo() = default;

    // The machine's model name (a board's "Model" or the firmware's product name); empty when
    // unknown.
    virtual QString hardwareModel() const = 0;
    // The processor's brand text as the system gives it; empty when unknown.
    virtual QString cpuBrandString() const = 0;
    // The machine field of the system identification (uname), e.g. "x86_64" or "aarch64".
    virtual QString machine() const = 0;
    // Installed memory in bytes; 0 when unknown.
    virtual qint64 physicalMemory() const = 0;
    // Processor cores, each counted once however many hardware threads it runs; 0 when unknown.
    virtual int coreCount() const = 0;
    // Logical processors (every hardware thread counts); 0 when unknown.
    virtual int processorCount() const = 0;
    // The processor's instruction-set extensions as the kernel names them ("avx2", "fma" on x86;
    // "asimd", "asimddp" on ARM); empty when unknown.
    virtual QStringList cpuFeatures() const = 0;
    // The logged-in user's full name as the account gives it; the login name when the account
    // names no one.
    virtual QString fullUserName() const = 0;

    // This computer's.
    static SystemInfo& shared();
};
