/*
 * Decides which service addresses are accepted and turns a stored key into bytes fit for a request
 * header. An address runs from the stored text through isUsable, and endpoint then puts a service
 * path on it. A key runs through headerKey, which authorization builds on; a refusal comes back as
 * an Error whose code is a KeyRefusal, and unsafeKeyReason reads that code. No state is kept
 * between calls.
 */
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
    // Strict parsing leaves malformed text invalid instead of repairing it, so a mistyped address
    // yields the fallback and not a guessed host.
    const QUrl url(TextMetrics::trimmed(*text), QUrl::StrictMode);
    return isUsable(url) ? url : fallback;
}

QUrl endpoint(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString prefix = url.path();
    // `path` must bring its own leading slash, as nothing is put between the parts: "/v1/" and
    // "/models" give "/v1/models", and a bare "/" becomes empty.
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    url.setPath(prefix + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

namespace {

// Invisible characters that no key holds: controls, line and paragraph separators, and format
// characters (a byte-order mark, zero-width spaces, direction marks, tags) that copying from a web
// page or a document often brings along.
bool isInvisible(uint c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

} // namespace

Expected<QByteArray> headerKey(const QString& key, const QString& provider)
{
    // Trimmed of white space and of the format characters a paste brings along at either end.
    QStringView view(key);
    const auto trimsOff = [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Format; };
    while (!view.isEmpty() && trimsOff(view.front()))
        view = view.sliced(1);
    while (!view.isEmpty() && trimsOff(view.back()))
        view.chop(1);
    if (view.isEmpty()) {
        return unexpected(Error(
            QStringLiteral("No API key is set. Add your API key in Settings."), static_cast<int>(KeyRefusal::missing)));
    }
    // Checked as whole code points: tag characters lie above U+FFFF, where a single QChar is only
    // half of a surrogate pair and shows no useful category.
    const QList<uint> codePoints = view.toUcs4();
    if (std::any_of(codePoints.cbegin(), codePoints.cend(), isInvisible)) {
        const QString whose
            = provider.isEmpty() ? QStringLiteral("The API key") : QStringLiteral("The %1 API key").arg(provider);
        return unexpected(Error(whose
                + QStringLiteral(" was refused: it holds a line break, a tab or another invisible character, so it "
                                 "was not sent. Enter the key again in Settings."),
            static_cast<int>(KeyRefusal::unsafe)));
    }
    return view.toUtf8();
}

Expected<QByteArray> authorization(const QByteArray& scheme, const QString& key, const QString& provider)
{
    const Expected<QByteArray> value = headerKey(key, provider);
    if (!value)
        return unexpected(value.error());
    return scheme + ' ' + *value;
}

QString unsafeKeyReason(const Error& refusal)
{
    return refusal.code == static_cast<int>(KeyRefusal::unsafe) ? refusal.message : QString();
}

} // namespace ServiceAddress
