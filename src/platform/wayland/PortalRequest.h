#pragma once

#include "platform/wayland/DesktopPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>

// One portal call in flight: waits for its Request's Response, a time-out or the portal leaving the
// bus, whichever comes first, and deletes itself after handing the outcome on.
class PortalRequest final : public QObject
{
    Q_OBJECT
public:
    PortalRequest(
        QDBusConnection connection, Clock& clock, QObject* context, std::function<void(DesktopPortal::Result)> done);

    void start(const QString& interface, const QString& method, QVariantList arguments, QVariantMap options,
        Clock::Milliseconds timeout);

private slots:
    void onResponse(const QDBusMessage& response);

private:
    void watch(const QString& requestPath);
    void finish(DesktopPortal::Result result);

    QDBusConnection m_connection;
    Clock& m_clock;
    std::function<void(DesktopPortal::Result)> m_done;
    QString m_requestPath;
    QDBusServiceWatcher m_serviceWatcher;
    TimerHandle m_timeout;
    bool m_finished = false;
};
