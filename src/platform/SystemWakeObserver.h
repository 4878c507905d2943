#pragma once

#include <QObject>

// Tells when the machine has woken from sleep.
class SystemWakeObserver : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The observer of this machine (logind on the system bus), for the life of the process.
    static SystemWakeObserver& shared();

    // False when wake-ups cannot be seen here (no system bus); didWake then never comes.
    virtual bool isObserving() const = 0;

signals:
    void didWake();
};
