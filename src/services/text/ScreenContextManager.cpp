#include "services/text/ScreenContextManager.h"

#include <QStringList>

QString ScreenContextManager::ScreenContext::promptText() const
{
    QStringList parts { QStringLiteral("app: ") + appName };
    if (windowTitle && !windowTitle->isEmpty())
        parts << QStringLiteral("window: ") + *windowTitle;
    if (browserURL && !browserURL->isEmpty())
        parts << QStringLiteral("url: ") + *browserURL;
    return parts.join(QStringLiteral("; "));
}
