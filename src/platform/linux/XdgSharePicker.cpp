/*
 * Hands a file to the desktop's mail program or default viewer by starting a command-line tool.
 * One function maps a service to its tool, and both the listing and the sharing go through it.
 * Sharing looks the tool up again, since it may have gone after the listing; nothing is kept
 * between calls.
 */
#include "platform/linux/XdgSharePicker.h"

#include "platform/UrlOpener.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {

QString toolOf(SharePicker::Service service)
{
    switch (service) {
    case SharePicker::Service::email:
        return QStringLiteral("xdg-email");
    case SharePicker::Service::imageViewer:
        return QStringLiteral("xdg-open");
    }
    return {};
}

} // namespace

SharePicker& SharePicker::shared()
{
    static XdgSharePicker picker;
    return picker;
}

QList<SharePicker::Service> XdgSharePicker::availableServices() const
{
    QList<Service> services;
    for (Service service : { Service::email, Service::imageViewer }) {
        if (QStandardPaths::findExecutable(toolOf(service)).isEmpty())
            continue;
        // xdg-email with no mail application fails after it has started, where nobody sees it.
        if (service == Service::email && DesktopUrlOpener::hasNoHandler(QStringLiteral("mailto")))
            continue;
        services << service;
    }
    return services;
}

// True means that the tool was started, not that the mail was sent or the file shown.
bool XdgSharePicker::share(Service service, const QString& filePath)
{
    const QString program = QStandardPaths::findExecutable(toolOf(service));
    if (program.isEmpty())
        return false;
    QStringList arguments { filePath };
    // The option takes the argument after it as its value: xdg-email --attach /tmp/a.png.
    if (service == Service::email)
        arguments.prepend(QStringLiteral("--attach"));
    // Detached: the mail application or viewer lives on after its launcher returns.
    return QProcess::startDetached(program, arguments);
}
