#include "ui/menubar/StatusTrayIcon.h"

StatusTrayIcon::StatusTrayIcon(QObject* parent)
    : QSystemTrayIcon(parent)
{
    connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason reason) {
        if (reason == Trigger)
            emit mainActionRequested();
    });
}

bool StatusTrayIcon::showIfAvailable()
{
    if (!isSystemTrayAvailable())
        return false;
    show();
    return true;
}
