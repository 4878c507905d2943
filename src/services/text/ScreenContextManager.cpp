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
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            result += QLatin1Char(' ');
        else if (c == QLatin1Char('&'))
            result += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            result += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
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
