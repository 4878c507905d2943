#pragma once

#include <QSystemTrayIcon>

// The icon in the desktop's status area. Any click on it asks for the status menu, which the
// controller pops at the pointer itself: a menu handed to the tray would be exported over D-Bus by
// some desktops, which drop the card.
class StatusTrayIcon : public QSystemTrayIcon
{
    Q_OBJECT
public:
    explicit StatusTrayIcon(QObject* parent = nullptr);

    // Shows the icon in the desktop's status area, on X11 also in one that starts later (a session
    // often starts its panel after the programs it launches). False when there is none yet.
    bool showInTray();

signals:
    void menuRequested();
};
