#include "platform/UrlOpener.h"

#include <QDesktopServices>

UrlOpener& UrlOpener::shared()
{
    static DesktopUrlOpener opener;
    return opener;
}

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}
