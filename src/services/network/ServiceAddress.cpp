#include "services/network/ServiceAddress.h"

#include "core/TextMetrics.h"
#include "platform/UserDefaults.h"
#include "services/enhancement/CustomOpenAICompatibleService.h"

#include <algorithm>

namespace ServiceAddress {

bool isUsable(const QUrl& url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && CustomOpenAICompatibleService::isLocalEndpoint(url.toString()));
}

QUrl fromDefaults(const UserDefaults& defaults, const QString& key, const QUrl& fallback)
{
    const std::optional<QString> text = defaults.string(key);
    if (!text)
        return fallback;
    const QUrl url(TextMetrics::trimmed(*text), QUrl::StrictMode);
    return isUsable(url) ? url : fallback;
}

QUrl endpoint(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString prefix = url.path();
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    url.setPath(prefix + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

std::optional<QByteArray> authorization(const QByteArray& scheme, const QString& key)
{
    const QString trimmed = TextMetrics::trimmed(key);
    if (trimmed.isEmpty())
        return std::nullopt;
    const bool hasControl = std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    if (hasControl)
        return std::nullopt;
    return scheme + ' ' + trimmed.toUtf8();
}

} // namespace ServiceAddress
