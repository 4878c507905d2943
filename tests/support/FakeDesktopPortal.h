#pragma once

#include <QDBusConnection>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>

class DesktopPortalEndpoint;

// The desktop portal service of a Wayland session, with its GlobalShortcuts and RemoteDesktop
// interfaces, on the bus at `busAddress`. Records every call with its options (tokens left out),
// answers each request with a Response as configured, and drives the shortcut's Activated and
// Deactivated signals. It answers from a thread of its own, so blocking calls reach it.
class FakeDesktopPortal
{
public:
    enum class Answer
    {
        grant,
        // Response code 1: the user cancelled the dialog.
        deny,
        // The method returns its Request and no Response ever follows.
        never,
    };

    struct Interfaces
    {
        bool globalShortcuts = true;
        bool remoteDesktop = true;
    };

    explicit FakeDesktopPortal(const QString& busAddress);
    FakeDesktopPortal(const QString& busAddress, Interfaces interfaces);
    ~FakeDesktopPortal();
    FakeDesktopPortal(const FakeDesktopPortal&) = delete;
    FakeDesktopPortal& operator=(const FakeDesktopPortal&) = delete;

    bool isRegistered() const { return m_registered; }
    // Calls in order, such as "GlobalShortcuts.BindShortcuts([dictation: description=..., preferred_trigger=CTRL+v])",
    // "RemoteDesktop.SelectDevices(persist_mode=2, types=1)" or "RemoteDesktop.NotifyKeyboardKeysym(65507, 1)".
    QStringList calls() const;
    // The calls whose text starts with `prefix`.
    QStringList calls(const QString& prefix) const;
    void clearCalls();
    // How the next requests of `method` ("Start", "BindShortcuts", ...) are answered; grant by default.
    void setAnswer(const QString& method, Answer answer);
    // The restore token the next granted Start hands out.
    void setNextRestoreToken(const QString& token);

    // The newest session made through `interface` ("GlobalShortcuts" or "RemoteDesktop").
    QString lastSession(const QString& interface) const;
    // Emits Activated or Deactivated for `shortcutId` in the newest GlobalShortcuts session.
    void activate(const QString& shortcutId);
    void deactivate(const QString& shortcutId);
    // The desktop ends `session`: it emits Closed on the session object.
    void closeSession(const QString& session);
    // Leaves the bus, as a portal service that exits.
    void leaveBus();

private:
    friend class DesktopPortalEndpoint;
    void emitShortcutSignal(const QString& name, const QString& shortcutId);

    QString m_connectionName;
    Interfaces m_interfaces;
    QThread m_thread;
    std::unique_ptr<DesktopPortalEndpoint> m_endpoint;
    bool m_registered = false;

    mutable QMutex m_mutex;
    QStringList m_calls;
    QMap<QString, Answer> m_answers;
    QMap<QString, QString> m_lastSession;
    QString m_nextRestoreToken = QStringLiteral("restore-1");
    int m_nextHandle = 1;
};
