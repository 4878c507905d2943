#include "services/text/ScreenContextManager.h"

#include <QStringList>

namespace {

// Window titles and names are other programs' text: it stays on the one line the prompt gives it and
// cannot close or open the tags that frame it.
QString promptSafe(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            result += QLatin1Char(' ');
        else if (u == u'&')
            result += QStringLiteral("&amp;");
        else if (u == u'<')
            result += QStringLiteral("&lt;");
        else if (u == u'>')
            result += QStringLiteral("&gt;");
        else
            result += c;
    }
    return result;
}

} // namespace

QString ScreenContextManager::ScreenContext::promptText() const
{
    QStringList parts { QStringLiteral("app: ") + promptSafe(appName) };
    if (windowTitle && !windowTitle->isEmpty())
        parts << QStringLiteral("window: ") + promptSafe(*windowTitle);
    if (browserURL && !browserURL->isEmpty())
        parts << QStringLiteral("url: ") + promptSafe(*browserURL);
    return parts.join(QStringLiteral("; "));
}
