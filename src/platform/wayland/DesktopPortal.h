#pragma once

#include "core/Clock.h"
#include "core/Expected.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

// The desktop portals of a Wayland session (xdg-desktop-portal): a method that needs the user or the
// compositor answers at once with a Request object and later with that object's Response signal.
namespace DesktopPortal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString globalShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
inline const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
inline const QString clipboardInterface = QStringLiteral("org.freedesktop.portal.Clipboard");
inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
inline const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

enum class Failure
{
    // No portal service, or it lacks the interface or method.
    missing,
    // The user cancelled the desktop's dialog or the desktop refused.
    denied,
    // The portal answered with an error.
    failed,
    // No Response came in time.
    timedOut,
    // The portal service left the bus before answering.
    serviceGone,
};

struct PortalError
{
    Failure failure = Failure::failed;
    QString message;
};

using Result = Expected<QVariantMap, PortalError>;

// Calls `method` of `interface` with `arguments` followed by `options` (a handle token is added) and
// hands `done` exactly once, on the main thread, the Response's results or why none came. Nothing
// is handed once `context` is gone.
void request(QDBusConnection connection, Clock& clock, QObject* context, const QString& interface,
    const QString& method, QVariantList arguments, QVariantMap options, Clock::Milliseconds timeout,
    std::function<void(Result)> done);

// A token for the "handle_token" and "session_handle_token" options: letters, digits and '_' only.
QString newToken();

// The "version" property of `interface`, 0 when the portal service does not offer it (asking starts
// the service when the bus can activate it). Blocking, at most `timeoutMs`.
uint interfaceVersion(QDBusConnection connection, const QString& interface, int timeoutMs);
// The same without blocking: `done` gets the version on the main thread, unless `context` is gone.
void readInterfaceVersion(QDBusConnection connection, QObject* context, const QString& interface, int timeoutMs,
    std::function<void(uint)> done);
inline bool hasInterface(QDBusConnection connection, const QString& interface, int timeoutMs)
{
    return interfaceVersion(std::move(connection), interface, timeoutMs) > 0;
}

// The "session_handle" of a CreateSession's results: a string by the portals' documents, an object
// path from some implementations.
QString sessionHandle(const QVariantMap& results);

// Tells the portal which application this process is (its desktop entry id), which desktops need
// from programs outside a sandbox before they bind shortcuts; portals without the registry skip it.
// Must come before any other portal call on `connection`. Blocking, at most `timeoutMs`.
void registerApplication(QDBusConnection connection, const QString& appId, int timeoutMs);

// Asks the portal to close the session at `sessionHandle`; nobody waits for the answer.
void closeSession(QDBusConnection connection, const QString& sessionHandle);

} // namespace DesktopPortal
