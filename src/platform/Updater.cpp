/*
 * Fetches an appcast feed, reads its items and picks the newest one that is newer than the running
 * build. checkForUpdate is a coroutine that drives the rest: it checks the address, sends the
 * request under a deadline and a size limit, checks the address again once redirects are done,
 * then hands the body to parseAppcast and the items to newestUpdate. The parsing and comparing
 * steps are static and use no object state, so they work without a network. Version order comes
 * from cutting each text into digit runs, letter runs and separators and comparing them place by
 * place.
 */
#include "platform/Updater.h"

#include "platform/RequestDeadline.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QXmlStreamReader>
#include <chrono>
#include <qcoro/qcoronetworkreply.h>

namespace {

enum class PartKind
{
    number,
    word,
    separator
};

struct VersionPart
{
    PartKind kind;
    QString text;
};

PartKind kindOf(QChar c)
{
    if (c.isDigit())
        return PartKind::number;
    if (c.isLetter())
        return PartKind::word;
    return PartKind::separator;
}

// "1.10b2" → 1 . 10 b 2. Every separator character stands alone so "1..2" keeps both dots.
QList<VersionPart> splitVersion(const QString& version)
{
    QList<VersionPart> parts;
    for (const QChar c : version.trimmed()) {
        const PartKind kind = kindOf(c);
        if (!parts.isEmpty() && parts.last().kind == kind && kind != PartKind::separator)
            parts.last().text.append(c);
        else
            parts.append({ kind, QString(c) });
    }
    return parts;
}

// Digit runs of any length: leading zeros do not count, a longer run is larger.
int compareNumbers(const QString& a, const QString& b)
{
    // The last digit stays even when it is a zero, so "000" becomes "0" instead of an empty text.
    auto significant = [](const QString& digits) {
        qsizetype start = 0;
        while (start < digits.size() - 1 && digits[start] == u'0')
            ++start;
        return digits.mid(start);
    };
    const QString x = significant(a);
    const QString y = significant(b);
    // Nothing is converted to an integer, so a long run cannot overflow. "007" against "12"
    // becomes "7" against "12" and is decided by length; texts of equal length compare digit by
    // digit.
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

bool isSecureLink(const QUrl& url)
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

// The raw texts of one item. The enclosure's versions and address are kept apart because they only
// stand in where the item's own elements are missing, whatever order the feed lists them in.
struct ItemFields
{
    QString title;
    QString link;
    QString version;
    QString shortVersion;
    QString enclosureURL;
    QString enclosureVersion;
    QString enclosureShortVersion;
};

std::optional<AppcastItem> makeItem(const ItemFields& fields)
{
    AppcastItem item;
    item.title = fields.title.trimmed();
    // The item's own version element wins over the enclosure's attribute. One that holds only
    // white space counts as missing.
    item.version = (fields.version.trimmed().isEmpty() ? fields.enclosureVersion : fields.version).trimmed();
    if (item.version.isEmpty())
        return std::nullopt;
    const QString shortVersion
        = (fields.shortVersion.trimmed().isEmpty() ? fields.enclosureShortVersion : fields.shortVersion).trimmed();
    item.displayVersion = shortVersion.isEmpty() ? item.version : shortVersion;
    // The release page comes first; the file itself only when the feed names no page. A link that
    // is not HTTPS is never offered, so a tampered or careless feed cannot send the user elsewhere.
    const QUrl page(fields.link.trimmed(), QUrl::StrictMode);
    const QUrl file(fields.enclosureURL.trimmed(), QUrl::StrictMode);
    if (isSecureLink(page))
        item.downloadLink = page;
    else if (isSecureLink(file))
        item.downloadLink = file;
    else
        return std::nullopt;
    return item;
}

} // namespace

Error updaterError(UpdaterErrorCode code, const QString& message)
{
    return Error(message, static_cast<int>(code));
}

Updater::Updater(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
{
    // Redirects are followed except from HTTPS down to HTTP. The address finally reached is still
    // checked in checkForUpdate.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

Updater::~Updater() = default;

bool Updater::isFeedURLAllowed(const QUrl& url) const
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // A policy replaces the HTTPS rule rather than adding to it, so with one set the scheme is the
    // policy's decision alone.
    if (!m_options.addressPolicy)
        return url.scheme() == u"https";
    return m_options.addressPolicy->allows(url);
}

QCoro::Task<Expected<std::optional<AppcastItem>>> Updater::checkForUpdate()
{
    // This object may be destroyed while the coroutine is suspended, so the coroutine works from
    // its own copy of the options.
    const Options options = m_options;
    if (!isFeedURLAllowed(options.feedURL)) {
        co_return unexpected(updaterError(UpdaterErrorCode::insecureFeedURL,
            tr("The update feed address is not a secure (HTTPS) address: %1").arg(options.feedURL.toString())));
    }

    QNetworkRequest request(options.feedURL);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Sayloren/%1").arg(options.currentVersion));
    QNetworkReply* raw = m_network->get(request);
    // The network manager owns the reply and is itself a child of this object. If both go during
    // the wait, the pointer turns null and the guard below leaves the reply alone.
    const QPointer<QNetworkReply> reply(raw);
    // A server that stalls, or sends a byte now and then, must not keep the check running for ever.
    const RequestDeadline deadline(raw, options.requestDeadlineMs);
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });

    bool tooLarge = false;
    // A feed of exactly the limit passes. Aborting finishes the reply and so ends the wait below,
    // and the flag tells this case from a network error. The flag is a local of the coroutine,
    // hence the disconnect as soon as the wait is over.
    const QMetaObject::Connection sizeGuard = connect(raw, &QNetworkReply::downloadProgress, raw,
        [raw, &tooLarge, limit = options.maximumFeedBytes](qint64 received, qint64) {
            if (received > limit && !tooLarge) {
                tooLarge = true;
                raw->abort();
            }
        });

    QPointer<Updater> self(this);
    co_await qCoro(raw).waitForFinished();
    disconnect(sizeGuard);
    // Past this point the code uses the reply again, which went with the manager if this object
    // was destroyed.
    if (!self)
        co_return unexpected(updaterError(UpdaterErrorCode::networkFailure, tr("The update check was cancelled.")));

    // The deadline and the size limit are tested before the reply's own error: an aborted reply
    // reports an error too, and that would hide the real reason.
    if (deadline.hasPassed()) {
        co_return unexpected(updaterError(UpdaterErrorCode::timedOut,
            tr("The update server did not finish sending the feed within %1 s.")
                .arg(RequestDeadline::seconds(options.requestDeadlineMs))));
    }
    if (tooLarge) {
        co_return unexpected(
            updaterError(UpdaterErrorCode::feedTooLarge, tr("The update feed is larger than an update feed can be.")));
    }
    // After redirects the reply holds the address it ended at, which may differ from the one
    // checked before the request.
    if (!isFeedURLAllowed(raw->url())) {
        co_return unexpected(updaterError(UpdaterErrorCode::insecureFeedURL,
            tr("The update feed was redirected to an address that is not secure: %1").arg(raw->url().toString())));
    }
    if (raw->error() != QNetworkReply::NoError) {
        co_return unexpected(updaterError(
            UpdaterErrorCode::networkFailure, tr("The update feed could not be read: %1").arg(raw->errorString())));
    }
    // A reply that carries no HTTP status converts to 0 and is refused as well.
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300) {
        co_return unexpected(updaterError(
            UpdaterErrorCode::networkFailure, tr("The update server answered with status %1.").arg(status)));
    }

    const Expected<QList<AppcastItem>> items = parseAppcast(raw->readAll());
    if (!items)
        co_return unexpected(items.error());
    // An empty optional is a success: the feed was read and holds nothing newer.
    co_return newestUpdate(*items, options.currentVersion);
}

// The nested loops follow the document: rss, channel, item, then the item's fields. Each loop ends
// at the closing tag of its parent, so every child must be consumed whole, by reading its text or
// by skipping it; otherwise the loops would lose their depth.
Expected<QList<AppcastItem>> Updater::parseAppcast(const QByteArray& xml)
{
    const QString sparkle = QString::fromLatin1(kSparkleNamespace);
    QXmlStreamReader reader(xml);
    QList<AppcastItem> items;
    bool sawChannel = false;

    auto invalid = [](const QString& reason) {
        return unexpected(
            updaterError(UpdaterErrorCode::invalidFeed, tr("The update feed is not valid: %1").arg(reason)));
    };

    if (!reader.readNextStartElement())
        return invalid(reader.hasError() ? reader.errorString() : tr("the document is empty"));
    if (reader.name() != u"rss" || !reader.namespaceUri().isEmpty())
        return invalid(tr("it is not an RSS feed"));

    while (reader.readNextStartElement()) {
        if (reader.name() != u"channel" || !reader.namespaceUri().isEmpty()) {
            reader.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (reader.readNextStartElement()) {
            if (reader.name() != u"item" || !reader.namespaceUri().isEmpty()) {
                reader.skipCurrentElement();
                continue;
            }
            ItemFields fields;
            while (reader.readNextStartElement()) {
                // Names are matched by namespace address, not by prefix. An element such as
                // "atom:link" is therefore not taken for the item's plain link.
                const bool inSparkle = reader.namespaceUri() == sparkle;
                const bool plain = reader.namespaceUri().isEmpty();
                const auto name = reader.name();
                if (plain && name == u"enclosure") {
                    // The attributes belong to the current start tag, so they are read before the
                    // skip moves the reader on.
                    const QXmlStreamAttributes attributes = reader.attributes();
                    fields.enclosureURL = attributes.value(QStringLiteral("url")).toString();
                    fields.enclosureVersion = attributes.value(sparkle, QStringLiteral("version")).toString();
                    fields.enclosureShortVersion
                        = attributes.value(sparkle, QStringLiteral("shortVersionString")).toString();
                    reader.skipCurrentElement();
                } else if (plain && name == u"title") {
                    // Markup nested in the text is flattened; by default the reader would raise an
                    // error, and that would reject the whole feed.
                    fields.title = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                } else if (plain && name == u"link") {
                    fields.link = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                } else if (inSparkle && name == u"version") {
                    fields.version = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                } else if (inSparkle && name == u"shortVersionString") {
                    fields.shortVersion = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                } else {
                    reader.skipCurrentElement();
                }
            }
            // An item cut short by an error is not built from the fields read so far.
            if (reader.hasError())
                break;
            if (auto item = makeItem(fields))
                items.append(*item);
        }
        if (reader.hasError())
            break;
    }
    // A malformed document fails as a whole, and items read before the error are dropped. A
    // channel without items is valid and gives an empty list.
    if (reader.hasError())
        return invalid(reader.errorString());
    if (!sawChannel)
        return invalid(tr("it has no channel"));
    return items;
}

std::optional<AppcastItem> Updater::newestUpdate(const QList<AppcastItem>& items, const QString& currentVersion)
{
    // The feed need not be sorted. Of two items with equal versions the earlier one stays, since
    // only a strictly newer one replaces it.
    std::optional<AppcastItem> newest;
    for (const AppcastItem& item : items) {
        if (compareVersions(item.version, currentVersion) <= 0)
            continue;
        if (!newest || compareVersions(item.version, newest->version) > 0)
            newest = item;
    }
    return newest;
}

// "1.10" against "1.9" splits into 1 . 10 and 1 . 9: the first two places match, and at the third
// 10 is larger than 9, so the result is positive.
int Updater::compareVersions(const QString& a, const QString& b)
{
    const QList<VersionPart> x = splitVersion(a);
    const QList<VersionPart> y = splitVersion(b);
    const qsizetype common = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < common; ++i) {
        const VersionPart& p = x[i];
        const VersionPart& q = y[i];
        if (p.kind == q.kind) {
            if (p.kind == PartKind::number) {
                if (const int order = compareNumbers(p.text, q.text))
                    return order;
            } else if (p.kind == PartKind::word) {
                if (const int order = sign(p.text.compare(q.text)))
                    return order;
            }
            // Two separators match whichever characters they are, so "1-2" equals "1.2".
            continue;
        }
        // A word marks a pre-release, so anything else at its place is newer; a number at the place
        // of a separator is the further release.
        if (p.kind == PartKind::word)
            return -1;
        if (q.kind == PartKind::word)
            return 1;
        // "1.2" against "1..2" has a number against a dot at the third place, so "1.2" is newer.
        return p.kind == PartKind::number ? 1 : -1;
    }
    // What the longer version adds decides: nothing but separators changes nothing, a pre-release
    // word ("1.2-beta") makes it older, anything else ("1.2.1") newer.
    const bool longerIsX = x.size() > y.size();
    const QList<VersionPart>& longer = longerIsX ? x : y;
    for (qsizetype i = common; i < longer.size(); ++i) {
        if (longer[i].kind == PartKind::separator)
            continue;
        const bool longerIsNewer = longer[i].kind == PartKind::number;
        // For "1.2" against "1.2-beta" the longer text is b. Its dash is skipped and "beta" makes
        // it older, so both flags are false and the result is 1: a is newer.
        return (longerIsX == longerIsNewer) ? 1 : -1;
    }
    return 0;
}
