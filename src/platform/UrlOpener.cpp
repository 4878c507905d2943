#include "platform/UrlOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Long enough for the shell script on a loaded machine; past it the answer is taken as unknown.
constexpr int kHandlerQueryLimitMs = 3000;

} // namespace

UrlOpener& UrlOpener::shared()
{
    static DesktopUrlOpener opener;
    return opener;
}

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // Every desktop has a browser and a file manager; only other schemes may lack an application.
    const bool common
        = scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file");
    if (!common && hasNoHandler(scheme))
        return false;
    return QDesktopServices::openUrl(url);
}

bool DesktopUrlOpener::hasNoHandler(const QString& scheme)
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return false; // Cannot tell: leave it to the opener.
    QProcess query;
    query.start(
        xdgMime, { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme });
    if (!query.waitForFinished(kHandlerQueryLimitMs)) {
        query.kill();
        query.waitForFinished();
        return false;
    }
    // It prints the handler's desktop entry, or nothing at all when none is set.
    return query.exitStatus() == QProcess::NormalExit && query.readAllStandardOutput().trimmed().isEmpty();
}
