// The keyboard's and the clipboard's desktop layers, chosen once from the session type: on X11 the X
// server's own input extensions and selections, on Wayland the desktop portals (X11 would reach only
// XWayland's windows there, and a compositor hides what a background X11 client puts on the clipboard).
#include "core/Clock.h"
#include "platform/Accessibility.h"
#include "platform/DBusUserNotifications.h"
#include "platform/DisplaySession.h"
#include "platform/EventTap.h"
#include "platform/KeySynthesizer.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "platform/clipboard/QtPasteboard.h"
#include "platform/wayland/DesktopPortal.h"
#include "platform/wayland/PortalAccessibility.h"
#include "platform/wayland/PortalEventTap.h"
#include "platform/wayland/PortalKeySynthesizer.h"
#include "platform/wayland/PortalPasteboard.h"
#include "platform/wayland/PortalRemoteDesktop.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11EventTap.h"
#include "platform/x11/X11KeySynthesizer.h"

#include <QDBusConnection>

namespace {
constexpr int kRegistryTimeoutMs = 1000;

bool usesPortals()
{
    static const bool wayland = [] {
        const bool portals = DisplaySession::isWaylandSession(QProcessEnvironment::systemEnvironment());
        if (portals)
            DesktopPortal::registerApplication(QDBusConnection::sessionBus(),
                QString::fromLatin1(DBusUserNotifications::kDesktopEntry), kRegistryTimeoutMs);
        return portals;
    }();
    return wayland;
}

// Made on the main thread by the first of the keyboard layers asked for; lives as long as the program.
PortalRemoteDesktop& remoteDesktop()
{
    static PortalRemoteDesktop* session = [] {
        auto* made
            = new PortalRemoteDesktop({ QDBusConnection::sessionBus(), Clock::shared(), UserDefaults::standard() });
        // A session that ends takes the keys and the shortcut with it, as a lost X11 display does.
        QObject::connect(made, &PortalRemoteDesktop::stateChanged, made, [made, wasActive = false]() mutable {
            if (wasActive && !made->isActive())
                NotificationCenter::shared().post(Accessibility::connectionLostNotification);
            wasActive = made->isActive();
        });
        // A grant kept from an earlier run is restored without asking the user.
        if (UserDefaults::standard().string(PortalRemoteDesktop::restoreTokenKey))
            QMetaObject::invokeMethod(
                made, [made] { made->start(); }, Qt::QueuedConnection);
        return made;
    }();
    return *session;
}
} // namespace

EventTap& EventTap::shared()
{
    static EventTap* tap = usesPortals()
        ? static_cast<EventTap*>(new PortalEventTap(QDBusConnection::sessionBus(), Clock::shared()))
        : new X11EventTap;
    return *tap;
}

Accessibility& Accessibility::shared()
{
    static Accessibility* accessibility = usesPortals()
        ? static_cast<Accessibility*>(new PortalAccessibility(remoteDesktop(), QDBusConnection::sessionBus()))
        : new X11Accessibility;
    return *accessibility;
}

KeySynthesizer& KeySynthesizer::shared()
{
    static KeySynthesizer* synthesizer = usesPortals()
        ? static_cast<KeySynthesizer*>(new PortalKeySynthesizer(remoteDesktop()))
        : new X11KeySynthesizer;
    return *synthesizer;
}

Pasteboard& Pasteboard::shared()
{
    // Made on first use, once the application object (and with it Qt's clipboard) exists.
    static Pasteboard* pasteboard = usesPortals()
        ? static_cast<Pasteboard*>(new PortalPasteboard({ Clock::shared(), remoteDesktop(), *new QtPasteboard }))
        : new QtPasteboard;
    return *pasteboard;
}
