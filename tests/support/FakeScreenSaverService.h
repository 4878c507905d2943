#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <memory>

class ScreenSaverEndpoint;

// A screen-saver service of our own: owns org.freedesktop.ScreenSaver on the bus at `busAddress`,
// records every hold taken and given back, and can refuse holds. It answers from a thread of its
// own, so a blocking call made on the test's thread reaches it.
class FakeScreenSaverService
{
public:
    explicit FakeScreenSaverService(const QString& busAddress);
    ~FakeScreenSaverService();
    FakeScreenSaverService(const FakeScreenSaverService&) = delete;
    FakeScreenSaverService& operator=(const FakeScreenSaverService&) = delete;

    // False when the name or the object could not be registered.
    bool isRegistered() const { return m_registered; }
    // "Inhibit(<application>, <reason>) -> <cookie>" and "UnInhibit(<cookie>)", in order.
    QStringList calls() const;
    // The cookies of the holds taken and not given back.
    QList<uint> heldCookies() const;
    // While set, Inhibit answers with an org.freedesktop.DBus.Error.AccessDenied error.
    void setRefusing(bool refusing);

private:
    friend class ScreenSaverEndpoint;

    QString m_connectionName;
    QThread m_thread;
    std::unique_ptr<ScreenSaverEndpoint> m_endpoint;
    bool m_registered = false;

    mutable QMutex m_mutex;
    QStringList m_calls;
    QList<uint> m_held;
    bool m_refusing = false;
    uint m_nextCookie = 7;
};

// The exported object; it lives on the service's thread.
class ScreenSaverEndpoint : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    explicit ScreenSaverEndpoint(FakeScreenSaverService& service)
        : m_service(service)
    { }

public slots:
    uint Inhibit(const QString& applicationName, const QString& reason);
    void UnInhibit(uint cookie);

private:
    FakeScreenSaverService& m_service;
};
