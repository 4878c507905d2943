#pragma once

#include "platform/SystemWakeObserver.h"

#include <QDBusConnection>

// Follows logind's PrepareForSleep signal: its `false` form says that the machine has just woken.
// Only the owner of logind's bus name is believed, so another client of the bus cannot fake a wake.
class LogindWakeObserver final : public SystemWakeObserver
{
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.login1";
    static constexpr const char* kPath = "/org/freedesktop/login1";
    static constexpr const char* kInterface = "org.freedesktop.login1.Manager";
    static constexpr const char* kSignal = "PrepareForSleep";

    // `bus` is the system bus in the app; tests hand in a private bus.
    explicit LogindWakeObserver(const QDBusConnection& bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~LogindWakeObserver() override;

    bool isObserving() const override { return m_observing; }

private slots:
    void prepareForSleep(bool start);

private:
    QDBusConnection m_bus;
    bool m_observing = false;
};
