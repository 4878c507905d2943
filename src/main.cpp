#include "platform/SystemLog.h"
#include "services/settings/PermissionsManager.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

int main(int argc, char* argv[])
{
    // The icons live in a static library, whose resources must be registered by hand.
    Q_INIT_RESOURCE(resources);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sayloren"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sayloren"));
    QApplication::setDesktopFileName(QStringLiteral("com.sayloren.Sayloren"));
    // A tray application keeps running when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    // Checked at once so the log says early when there is no X11 display (global shortcut unavailable,
    // clipboard delivery); the coordinator takes the permissions over when it exists.
    PermissionsManager::shared();

    const QIcon icon(QStringLiteral(":/icons/sayloren.svg"));
    QApplication::setWindowIcon(icon);

    QSystemTrayIcon tray(icon);
    QMenu menu;
    QAction* quit = menu.addAction(QStringLiteral("Quit Sayloren"));
    QObject::connect(quit, &QAction::triggered, &app, &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("Ready"));
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray.show();
    else
        qCWarning(debugLog) << "No system tray is available; Sayloren runs without a status icon.";

    return app.exec();
}
