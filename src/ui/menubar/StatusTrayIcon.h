#pragma once

#include <QSystemTrayIcon>

// The icon in the desktop's status area. A left click asks for the main action; the context menu
// opens on the other button.
class StatusTrayIcon : public QSystemTrayIcon
{
    Q_OBJECT
public:
    explicit StatusTrayIcon(QObject* parent = nullptr);

    // Shows the icon when the desktop has a status area; false when it has none.
    bool showIfAvailable();

signals:
    void mainActionRequested();
};
