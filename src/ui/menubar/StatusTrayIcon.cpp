#include "ui/menubar/StatusTrayIcon.h"

#include <QGuiApplication>

StatusTrayIcon::StatusTrayIcon(QObject* parent)
    : QSystemTrayIcon(parent)
{
    connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason reason) {
        if (reason != Unknown)
            emit menuRequested();
    });
}

bool StatusTrayIcon::showInTray()
{
    const bool available = isSystemTrayAvailable();
    // On X11 Qt adds a visible icon to a tray that appears later, a hidden one never; elsewhere it has
    // no way to notice a tray that was not there.
    if (available || QGuiApplication::platformName() == QLatin1String("xcb"))
        show();
    return available;
}
