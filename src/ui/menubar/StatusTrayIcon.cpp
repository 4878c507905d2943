#include "ui/menubar/StatusTrayIcon.h"

StatusTrayIcon::StatusTrayIcon(QObject* parent)
    : QSystemTrayIcon(parent)
{
    connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason reason) {
        if (reason != Unknown)
            emit menuRequested();
    });
}

bool StatusTrayIcon::showIfAvailable()
{
    if (!isSystemTrayAvailable())
        return false;
    show();
    return true;
}
