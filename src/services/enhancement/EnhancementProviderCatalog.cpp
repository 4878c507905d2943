/*
 * Answers which model ids can be offered, from a stored snapshot while it is fresh and otherwise
 * by asking the services. availableModelIDs drives the rest: each service with a key gets one
 * conditional GET through fetchList, which hands the reply to groqIDs or geminiIDs to filter. A
 * new list replaces that service's built-in ids in the refreshed answer, and the answer is then
 * stored with the ETags for the next call. The coroutines use members after they resume, so the
 * catalog has to outlive a running task.
 */
#include "services/enhancement/EnhancementProviderCatalog.h"

#include "core/Clock.h"
#include "core/Identifiers.h"
#include "platform/UserDefaults.h"
#include "services/enhancement/JsonPost.h"
#include "services/network/ServiceAddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// Serves both as the filter for Groq's list and as a built-in id. Its llama- prefix is what
// availableModelIDs uses to take it out when a new list arrives, so an id with another prefix
// needs a change there too.
const QString kGroqKeptID = QStringLiteral("llama-3.3-70b-versatile");
// bundledIDs spells out the same two ids, so a change here has to be made there as well. Both must
// keep the gemini- prefix that availableModelIDs removes by.
const QSet<QString> kGeminiKeptIDs { QStringLiteral("gemini-2.5-flash"), QStringLiteral("gemini-2.5-flash-lite") };

// The string values under `elementKey` of the objects in the array under `arrayKey`; elements that
// are no objects or lack a string there are skipped.
QStringList listedStrings(const QJsonObject& list, const QString& arrayKey, const QString& elementKey)
{
    QStringList values;
    const QJsonValue array = list.value(arrayKey);
    if (!array.isArray())
        return values;
    for (const QJsonValue& element : array.toArray()) {
        // toObject gives an empty object for an element of another type, so the lookup yields an
        // undefined value and the string test below skips it.
        const QJsonValue value = element.toObject().value(elementKey);
        if (value.isString())
            values.append(value.toString());
    }
    return values;
}

void removeWithPrefix(QSet<QString>& ids, const QString& prefix)
{
    // erase already returns the position after the removed id, so the iterator is advanced by hand
    // just when nothing was removed. Called with llama- on the built-in set, it leaves the two
    // gemini- ids.
    for (auto it = ids.begin(); it != ids.end();) {
        if (it->startsWith(prefix))
            it = ids.erase(it);
        else
            ++it;
    }
}

// An ETag value: absent or null is none; any other type makes the snapshot undecodable.
bool readETag(const QJsonObject& object, const QString& key, std::optional<QString>& etag)
{
    const QJsonValue value = object.value(key);
    // Returning true here leaves etag as the caller passed it, which is empty for a new Snapshot.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    etag = value.toString();
    return true;
}

} // namespace

// The result holds the one kept id or nothing. A list without a usable data array also gives an
// empty set, which the callers take as a valid list and not as a failure.
QSet<QString> EnhancementProviderCatalog::groqIDs(const QJsonObject& list)
{
    QSet<QString> ids;
    for (const QString& id : listedStrings(list, QStringLiteral("data"), QStringLiteral("id"))) {
        if (id == kGroqKeptID)
            ids.insert(id);
    }
    return ids;
}

QSet<QString> EnhancementProviderCatalog::geminiIDs(const QJsonObject& list)
{
    QSet<QString> ids;
    for (QString name : listedStrings(list, QStringLiteral("models"), QStringLiteral("name"))) {
        // Gemini lists names with a path in front, while the kept ids are bare:
        // models/gemini-2.5-flash becomes gemini-2.5-flash and matches, models/gemini-2.5-pro
        // becomes gemini-2.5-pro and is dropped.
        name.remove(QStringLiteral("models/"));
        if (kGeminiKeptIDs.contains(name))
            ids.insert(name);
    }
    return ids;
}

QSet<QString> EnhancementProviderCatalog::bundledIDs()
{
    return { kGroqKeptID, QStringLiteral("gemini-2.5-flash"), QStringLiteral("gemini-2.5-flash-lite") };
}

// The network manager, defaults and clock are held by reference and must outlive the catalog.
EnhancementProviderCatalog::EnhancementProviderCatalog(
    QNetworkAccessManager& network, UserDefaults& defaults, Clock& clock, Options options, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_options(std::move(options))
{ }

QCoro::Task<QSet<QString>> EnhancementProviderCatalog::availableModelIDs(QString groqKey, QString geminiKey)
{
    // The age limit is exclusive: a snapshot 86,399 seconds old is still used without any request,
    // one of 86,400 seconds leads to a refresh.
    const std::optional<Snapshot> stored = loadSnapshot();
    // A moment in the future also counts as fresh.
    if (stored && stored->fetchedAt.secsTo(m_clock.now()) < maxAgeSeconds) {
        QSet<QString> ids = bundledIDs();
        for (const QString& id : stored->modelIDs)
            ids.insert(id);
        co_return ids;
    }

    QSet<QString> result = bundledIDs();
    // Starting from the stored tags lets a service that is not asked, or whose request fails, keep
    // its tag when the other one causes a new snapshot to be saved.
    std::optional<QString> groqETag = stored ? stored->groqETag : std::nullopt;
    std::optional<QString> googleETag = stored ? stored->googleETag : std::nullopt;
    bool changed = false;

    // One after the other, Groq first.
    if (!groqKey.isEmpty()) {
        const ListFetch fetch = co_await fetchGroqModelIDs(groqKey, groqETag);
        // An unchanged list arrives with ids present but empty, so notModified has to be tested
        // too; without it a 304 would remove the service's ids and add none.
        if (fetch.ids && !fetch.notModified) {
            removeWithPrefix(result, QStringLiteral("llama-"));
            result.unite(*fetch.ids);
            if (fetch.etag)
                groqETag = fetch.etag;
            changed = true;
        }
    }
    if (!geminiKey.isEmpty()) {
        const ListFetch fetch = co_await fetchGeminiModelIDs(geminiKey, googleETag);
        if (fetch.ids && !fetch.notModified) {
            // Removal comes before the union so that the new list decides alone: if Gemini lists
            // just gemini-2.5-flash, both built-in gemini- ids go and that one returns, while the
            // llama- id is untouched.
            removeWithPrefix(result, QStringLiteral("gemini-"));
            result.unite(*fetch.ids);
            if (fetch.etag)
                googleETag = fetch.etag;
            changed = true;
        }
    }

    if (changed) {
        // A set has no stable order, so the ids are sorted here to keep the ascending order
        // Snapshot promises.
        QStringList sorted(result.begin(), result.end());
        std::sort(sorted.begin(), sorted.end());
        saveSnapshot({ m_clock.now(), sorted, groqETag, googleETag });
        co_return result;
    }
    // No news: the stale snapshot stays as it is, so the next call asks again.
    if (stored) {
        for (const QString& id : stored->modelIDs)
            result.insert(id);
    }
    co_return result;
}

QCoro::Task<EnhancementProviderCatalog::ListFetch> EnhancementProviderCatalog::fetchGroqModelIDs(
    QString key, std::optional<QString> etag)
{
    // Groq expects the key as a bearer token, Gemini the bare key in a header of its own; apart
    // from the path and the id filter, the two fetches are the same.
    const Expected<QByteArray> authorization = ServiceAddress::authorization("Bearer", key);
    if (!authorization)
        co_return ListFetch {};
    co_return co_await fetchList(ServiceAddress::endpoint(m_options.groqBaseURL, QStringLiteral("/openai/v1/models")),
        "Authorization", *authorization, etag, &groqIDs);
}

QCoro::Task<EnhancementProviderCatalog::ListFetch> EnhancementProviderCatalog::fetchGeminiModelIDs(
    QString key, std::optional<QString> etag)
{
    const Expected<QByteArray> headerKey = ServiceAddress::headerKey(key);
    if (!headerKey)
        co_return ListFetch {};
    co_return co_await fetchList(ServiceAddress::endpoint(m_options.geminiBaseURL, QStringLiteral("/v1beta/models")),
        "x-goog-api-key", *headerKey, etag, &geminiIDs);
}

// Has three outcomes: no ids for a failure of any kind, an empty set with notModified for a 304,
// and the filtered ids for a 200 whose body is a JSON object. The callers tell them apart by ids
// and notModified together.
QCoro::Task<EnhancementProviderCatalog::ListFetch> EnhancementProviderCatalog::fetchList(QUrl url, QByteArray keyHeader,
    QByteArray keyValue, std::optional<QString> etag, QSet<QString> (*idsOf)(const QJsonObject&))
{
    QList<std::pair<QByteArray, QByteArray>> headers { { keyHeader, keyValue } };
    // Makes the request conditional, so the service can answer 304 without a body when the list
    // still matches the tag. With no tag the full list is requested.
    if (etag)
        headers.append({ "If-None-Match", etag->toUtf8() });
    const auto reply = co_await getJson(m_network, url, headers, { m_options.timeoutMs, m_options.deadlineMs });
    if (!reply)
        co_return ListFetch {};
    const std::optional<QByteArray> etagHeader = reply->header("ETag");
    const std::optional<QString> replyETag
        = etagHeader ? std::optional<QString>(QString::fromUtf8(*etagHeader)) : std::nullopt;
    if (reply->status == 304)
        co_return ListFetch { QSet<QString>(), replyETag, true };
    // Any status but 200 and 304, such as a 401 for a refused key, counts as a failed request and
    // leaves the caller's ids alone.
    if (reply->status != 200)
        co_return ListFetch {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply->body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return ListFetch {};
    co_return ListFetch { idsOf(document.object()), replyETag, false };
}

std::optional<EnhancementProviderCatalog::Snapshot> EnhancementProviderCatalog::loadSnapshot() const
{
    const std::optional<QByteArray> data = m_defaults.data(storageKey);
    if (!data)
        return std::nullopt;
    return decodeSnapshot(*data);
}

// Decoding is all or nothing: one member of the wrong type rejects the whole snapshot, and
// availableModelIDs then goes on as if nothing had been stored.
std::optional<EnhancementProviderCatalog::Snapshot> EnhancementProviderCatalog::decodeSnapshot(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue fetchedAt = object.value(QStringLiteral("fetchedAt"));
    const QJsonValue modelIDs = object.value(QStringLiteral("modelIDs"));
    if (!fetchedAt.isDouble() || !modelIDs.isArray())
        return std::nullopt;
    Snapshot snapshot;
    // The inverse of the conversion in saveSnapshot; the two must use the same reference date or
    // the age check would be wrong.
    const std::optional<QDateTime> moment = Identifiers::dateFromReferenceSeconds(fetchedAt.toDouble());
    if (!moment)
        return std::nullopt;
    snapshot.fetchedAt = *moment;
    for (const QJsonValue& id : modelIDs.toArray()) {
        // Stricter than listedStrings, which skips such an element: here a single id that is no
        // string discards the snapshot.
        if (!id.isString())
            return std::nullopt;
        snapshot.modelIDs.append(id.toString());
    }
    if (!readETag(object, QStringLiteral("groqETag"), snapshot.groqETag)
        || !readETag(object, QStringLiteral("googleETag"), snapshot.googleETag))
        return std::nullopt;
    return snapshot;
}

// Replaces the stored value as a whole. The member names must stay the same as those
// decodeSnapshot reads, since a snapshot without fetchedAt or modelIDs is rejected.
void EnhancementProviderCatalog::saveSnapshot(const Snapshot& snapshot)
{
    QJsonObject object {
        { QStringLiteral("fetchedAt"), Identifiers::secondsSinceReferenceDate(snapshot.fetchedAt) },
        { QStringLiteral("modelIDs"), QJsonArray::fromStringList(snapshot.modelIDs) },
    };
    // An absent ETag is left out rather than written as null.
    if (snapshot.groqETag)
        object.insert(QStringLiteral("groqETag"), *snapshot.groqETag);
    if (snapshot.googleETag)
        object.insert(QStringLiteral("googleETag"), *snapshot.googleETag);
    m_defaults.setData(storageKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
}
