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

    // Shows the icon when the desktop has a status area; false when it has none.
    bool showIfAvailable();

signals:
    void menuRequested();
};
