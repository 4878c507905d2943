#pragma once

#include "platform/SleepInhibitor.h"

#include <QDBusConnection>

// Holds through org.freedesktop.ScreenSaver on the session bus. The desktop drops a hold whose
// holder leaves the bus, so a crash never keeps the display awake.
class ScreenSaverSleepInhibitor : public SleepInhibitor
{
public:
    static constexpr const char* kApplicationName = "Sayloren";
    // The calls are blocking: a desktop that does not answer within this time is taken as refusing.
    static constexpr int kCallTimeoutMs = 1000;

    explicit ScreenSaverSleepInhibitor(QDBusConnection connection = QDBusConnection::sessionBus());

    Expected<quint32> inhibit(const QString& reason) override;
    void uninhibit(quint32 cookie) override;

private:
    QDBusConnection m_connection;
};
