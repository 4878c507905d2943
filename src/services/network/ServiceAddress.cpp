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

Expected<QByteArray> headerKey(const QString& key)
{
    const QString trimmed = TextMetrics::trimmed(key);
    if (trimmed.isEmpty())
        return unexpected(Error(QStringLiteral("No API key is set. Add your API key in Settings.")));
    const bool hasControl = std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    if (hasControl)
        return unexpected(Error(QStringLiteral("The API key holds a line break or another control character, so it "
                                               "was not sent. Paste the key again in Settings.")));
    return trimmed.toUtf8();
}

Expected<QByteArray> authorization(const QByteArray& scheme, const QString& key)
{
    const Expected<QByteArray> value = headerKey(key);
    if (!value)
        return unexpected(value.error());
    return scheme + ' ' + *value;
}

} // namespace ServiceAddress
