/*
 * Turns logind's sleep signal into didWake(). The constructor subscribes and keeps the result in
 * m_observing, the slot passes on wakes only, and the destructor unsubscribes if the subscription
 * succeeded. When the bus or the subscription fails, a warning is logged and the object stays
 * silent.
 */
#include "platform/LogindWakeObserver.h"

#include "platform/SystemLog.h"

#include <QDBusError>

SystemWakeObserver& SystemWakeObserver::shared()
{
    static LogindWakeObserver* observer = new LogindWakeObserver();
    return *observer;
}

LogindWakeObserver::LogindWakeObserver(const QDBusConnection& bus, QObject* parent)
    : SystemWakeObserver(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected()) {
        qCWarning(wakeLog).noquote() << "The system bus is not reachable (" + m_bus.lastError().message()
                + "); waking from sleep will not be noticed.";
        return;
    }
    // SLOT() matches by text at run time, so renaming the slot or changing its bool parameter
    // still compiles but ends the subscription. The destructor must pass these same arguments to
    // undo it.
    m_observing = m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
        QString::fromLatin1(kInterface), QString::fromLatin1(kSignal), this, SLOT(prepareForSleep(bool)));
    if (!m_observing) {
        qCWarning(wakeLog).noquote() << "Could not follow logind's sleep signal (" + m_bus.lastError().message()
                + "); waking from sleep will not be noticed.";
    }
}

LogindWakeObserver::~LogindWakeObserver()
{
    if (m_observing) {
        m_bus.disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
            QString::fromLatin1(kSignal), this, SLOT(prepareForSleep(bool)));
    }
}

void LogindWakeObserver::prepareForSleep(bool start)
{
    // true announces the sleep, false reports the wake.
    if (!start)
        emit didWake();
}
