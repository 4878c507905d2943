/*
 * Runs the provider catalogue against a local HTTP server, a preferences store in a test directory
 * and the test environment's clock, and checks which model ids it offers. A fresh snapshot is
 * answered from storage; a missing or stale one leads to a request for each provider with a usable
 * key, and news from a provider is saved as a new snapshot. The tests follow that path by looking
 * at three things: the returned ids, the requests the server received and the data left in the
 * store.
 */
#include "services/enhancement/EnhancementProviderCatalog.h"

#include "platform/UserDefaults.h"
#include "support/Await.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>

namespace {

using Snapshot = EnhancementProviderCatalog::Snapshot;

const QString kGroqModelsPath = QStringLiteral("/openai/v1/models");
// The fixture's Gemini base address has a path of its own, so the tests register and expect this
// path behind "/prefix".
const QString kGeminiModelsPath = QStringLiteral("/v1beta/models");

// Builds a model list in either provider's shape: arrayKey names the list and elementKey the id
// field, "data" and "id" for Groq, "models" and "name" for Gemini. Two unusable elements follow
// the real ones, so each test with a list also checks that they do no harm.
LocalHttpServer::Response listReply(
    const QString& arrayKey, const QString& elementKey, const QStringList& ids, QByteArray etag = {})
{
    QJsonArray array;
    for (const QString& id : ids)
        array.append(QJsonObject { { elementKey, id }, { "owned_by", "someone" } });
    // Elements without a usable id are skipped.
    array.append(QJsonObject { { elementKey, 7 } });
    array.append(QStringLiteral("not an object"));
    LocalHttpServer::Response response { 200, QJsonDocument(QJsonObject { { arrayKey, array } }).toJson(),
        "application/json", {} };
    // An empty etag means no header at all, which is not the same as a header with an empty value.
    if (!etag.isEmpty())
        response.headers.insert("ETag", etag);
    return response;
}

LocalHttpServer::Response groqList(const QStringList& ids, QByteArray etag = {})
{
    return listReply("data", "id", ids, etag);
}

// A reply with a status and an empty body, for answers that bring no model list.
LocalHttpServer::Response statusReply(int code, QByteArray etag = {})
{
    LocalHttpServer::Response response { code, {}, "application/json", {} };
    if (!etag.isEmpty())
        response.headers.insert("ETag", etag);
    return response;
}

// The catalogue answers with a set, so expected ids are compared without regard to order or
// duplicates.
QSet<QString> idSet(const QStringList& ids)
{
    return QSet<QString>(ids.begin(), ids.end());
}

// Members are initialised in the order they are declared, and the catalogue is built from the
// clock, the store, the network manager and the server's addresses. It therefore has to stay below
// env, defaults, network and server.
class EnhancementProviderCatalogTest : public testing::Test
{
protected:
    // The Gemini address ends in a slash on purpose: requests must still arrive at
    // "/prefix/v1beta/models", with one slash at the joint.
    EnhancementProviderCatalogTest()
        : catalog(network, defaults, env.clock(), { server.url(QString()), server.url("/prefix/"), 60'000 })
    { }

    QSet<QString> available(const QString& groqKey, const QString& geminiKey)
    {
        return await(catalog.availableModelIDs(groqKey, geminiKey));
    }

    // Replaces the stored snapshot with one fetched the given number of seconds ago by the test
    // clock; a negative number puts it in the future.
    void storeSnapshotAged(qint64 seconds, const QStringList& ids, std::optional<QString> groqETag = std::nullopt,
        std::optional<QString> googleETag = std::nullopt)
    {
        catalog.saveSnapshot({ env.clock().now().addSecs(-seconds), ids, groqETag, googleETag });
    }

    TestEnvironment env;
    UserDefaults defaults { env.path("config/preferences.json"), env.clock() };
    QNetworkAccessManager network;
    LocalHttpServer server;
    EnhancementProviderCatalog catalog;
    const QSet<QString> bundled = EnhancementProviderCatalog::bundledIDs();
};

TEST_F(EnhancementProviderCatalogTest, WithoutKeysOrSnapshotTheAnswerIsTheBuiltInModels)
{
    EXPECT_EQ(available(QString(), QString()),
        idSet({ "llama-3.3-70b-versatile", "gemini-2.5-flash", "gemini-2.5-flash-lite" }));
    // Without a key there is nobody to ask, and without an answer there is nothing to store.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(defaults.contains(EnhancementProviderCatalog::storageKey));
}

TEST_F(EnhancementProviderCatalogTest, AFreshSnapshotAnswersWithoutARequest)
{
    // One second short of a day, the last age that counts as fresh. The answer is the union of
    // built-in and stored ids, so the id found in both appears once and "custom" is added.
    storeSnapshotAged(86'399, { "llama-3.3-70b-versatile", "custom" });
    EXPECT_EQ(available("gsk", "gem"), bundled + idSet({ "custom" }));
    // A snapshot from the future is fresh too.
    storeSnapshotAged(-500, { "future" });
    // "custom" is gone because the second snapshot replaced the first.
    EXPECT_EQ(available("gsk", "gem"), bundled + idSet({ "future" }));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(EnhancementProviderCatalogTest, AFullGroqListReplacesTheBuiltInGroqModels)
{
    // Exactly a day old is already stale, so this snapshot makes the catalogue ask again with the
    // stored Groq ETag.
    storeSnapshotAged(86'400, {}, QStringLiteral("\"g1\""), QStringLiteral("\"old-google\""));
    server.setResponse(
        kGroqModelsPath, groqList({ "llama-3.3-70b-versatile", "llama-3.1-8b-instant", "whisper" }, "\"g2\""));
    // Of the three listed Groq ids the one the application knows is kept. The Gemini ids are the
    // built-in ones, as no Gemini key was given.
    EXPECT_EQ(available("gsk_key", QString()),
        idSet({ "gemini-2.5-flash", "gemini-2.5-flash-lite", "llama-3.3-70b-versatile" }));

    // One request, not two: the empty Gemini key leaves that provider out.
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer gsk_key");
    EXPECT_EQ(request.headers.value("if-none-match"), "\"g1\"");

    const Snapshot saved = *catalog.loadSnapshot();
    EXPECT_EQ(saved.fetchedAt, env.clock().now());
    // The ids are saved in sorted order, so a list can be compared here and not just a set.
    EXPECT_EQ(saved.modelIDs, (QStringList { "gemini-2.5-flash", "gemini-2.5-flash-lite", "llama-3.3-70b-versatile" }));
    EXPECT_EQ(saved.groqETag, QStringLiteral("\"g2\""));
    // The provider that was not asked keeps its earlier ETag; dropping it would cost the next
    // conditional request.
    EXPECT_EQ(saved.googleETag, QStringLiteral("\"old-google\""));

    // Now fresh: no further request.
    available("gsk_key", QString());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(EnhancementProviderCatalogTest, KeysGoOutTrimmedAndOnesThatCouldAddHeadersAreNeverSent)
{
    // A server error is no news, so nothing is saved and the second round below has to ask again.
    // A successful list would leave a fresh snapshot and no second request.
    server.setResponse(kGroqModelsPath, statusReply(500));
    server.setResponse("/prefix" + kGeminiModelsPath, statusReply(500));
    // A line break inside a key remains after trimming and could start a header of its own, so
    // neither request goes out.
    EXPECT_EQ(available(QStringLiteral("gsk\r\nX-Injected: 1"), QStringLiteral("AIza\nX-Injected: 1")), bundled);
    EXPECT_TRUE(server.requests().isEmpty());

    EXPECT_EQ(available(QStringLiteral(" gsk_key\n"), QStringLiteral("AIza-key\r\n")), bundled);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(0).headers.value("authorization"), "Bearer gsk_key");
    EXPECT_EQ(server.requests().at(1).headers.value("x-goog-api-key"), "AIza-key");
}

TEST_F(EnhancementProviderCatalogTest, AGroqListWithoutTheModelDropsIt)
{
    // Groq answers with a valid list that lacks the built-in model, which counts as news: the
    // model goes, and the Gemini ids stay because Gemini was not asked.
    server.setResponse(kGroqModelsPath, groqList({ "mixtral-8x7b" }));
    EXPECT_EQ(available("gsk", QString()), idSet({ "gemini-2.5-flash", "gemini-2.5-flash-lite" }));
    // A list without an ETag keeps none it never had; later fresh answers bring the built-in ids back.
    EXPECT_EQ(catalog.loadSnapshot()->groqETag, std::nullopt);
    // The first call saved a snapshot dated now. This call takes the fresh path, where the two
    // saved Gemini ids are joined with all three built-in ones.
    EXPECT_EQ(available("gsk", QString()), bundled);
}

TEST_F(EnhancementProviderCatalogTest, GeminiNamesLoseTheirPrefixAndOnlyTheTwoModelsAreKept)
{
    // "models/gemini-2.5-flash" is kept without its prefix, the 1.5 model is unknown to the
    // application, and flash-lite drops out because the list lacks it.
    server.setResponse("/prefix" + kGeminiModelsPath,
        listReply("models", "name", { "models/gemini-2.5-flash", "models/gemini-1.5-pro" }, "\"m1\""));
    EXPECT_EQ(available(QString(), "AIza"), idSet({ "llama-3.3-70b-versatile", "gemini-2.5-flash" }));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().headers.value("x-goog-api-key"), "AIza");
    EXPECT_FALSE(server.requests().first().headers.contains("if-none-match"));
    EXPECT_EQ(catalog.loadSnapshot()->googleETag, QStringLiteral("\"m1\""));
}

// Covers replies without a usable list. The catalogue must fall back to built-in plus stored ids
// and leave the store untouched, so that the next call tries again.
TEST_F(EnhancementProviderCatalogTest, NoNewsLeavesTheStaleSnapshotAndItsETags)
{
    struct Case
    {
        const char* name;
        LocalHttpServer::Response groq;
    };
    const Case cases[] = {
        { "not modified", statusReply(304, "\"g-new\"") },
        { "unauthorized", statusReply(401, "\"g-new\"") },
        { "server error", statusReply(500) },
        { "not JSON", { 200, "<html>", "text/html", {} } },
        { "JSON but no object", { 200, "[1,2]", "application/json", {} } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored anew for each case, at 25 hours old, so that each starts from the same stale
        // state.
        storeSnapshotAged(90'000, { "stale-id" }, QStringLiteral("\"g1\""));
        const QByteArray before = *defaults.data(EnhancementProviderCatalog::storageKey);
        server.setResponse(kGroqModelsPath, c.groq);
        EXPECT_EQ(available("gsk", QString()), bundled + idSet({ "stale-id" }));
        // Comparing the raw bytes shows that neither the time nor the "g-new" ETag sent with the
        // 304 and 401 replies was written.
        EXPECT_EQ(*defaults.data(EnhancementProviderCatalog::storageKey), before);
        EXPECT_EQ(server.requests().last().headers.value("if-none-match"), "\"g1\"");
    }

    // Nothing listens at all.
    EnhancementProviderCatalog unreachable(
        network, defaults, env.clock(), { LocalHttpServer::unreachableUrl(QString()), {}, 60'000 });
    // This second catalogue shares the store, so it finds the stale snapshot left by the last
    // case.
    EXPECT_EQ(await(unreachable.availableModelIDs("gsk", QString())), bundled + idSet({ "stale-id" }));
}

TEST_F(EnhancementProviderCatalogTest, OneProviderWithNewsIsSavedBesideTheOthersFailure)
{
    storeSnapshotAged(90'000, { "stale-id" }, QStringLiteral("\"g1\""), QStringLiteral("\"m1\""));
    server.setResponse(kGroqModelsPath, statusReply(401));
    server.setResponse("/prefix" + kGeminiModelsPath, listReply("models", "name", { "models/gemini-2.5-flash-lite" }));
    // Gemini's list replaces the Gemini ids, and Groq's failure leaves its built-in model.
    // "stale-id" disappears, unlike in the case where no provider has news.
    EXPECT_EQ(available("gsk", "AIza"), idSet({ "llama-3.3-70b-versatile", "gemini-2.5-flash-lite" }));
    // Groq was asked first.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].path, kGroqModelsPath);
    const Snapshot saved = *catalog.loadSnapshot();
    EXPECT_EQ(saved.modelIDs, (QStringList { "gemini-2.5-flash-lite", "llama-3.3-70b-versatile" }));
    EXPECT_EQ(saved.groqETag, QStringLiteral("\"g1\""));
    // The successful Gemini reply carried no ETag, and the earlier one is kept.
    EXPECT_EQ(saved.googleETag, QStringLiteral("\"m1\""));
}

TEST_F(EnhancementProviderCatalogTest, StoredDataThatDoesNotDecodeIsNoSnapshot)
{
    // In turn: no JSON, no object, a missing time, a time that is text, an id that is a number and
    // an ETag that is a number. One wrong field rejects the whole snapshot.
    const QByteArray bad[] = { "not json", "[]", R"({"modelIDs":[]})", R"({"fetchedAt":"x","modelIDs":[]})",
        R"({"fetchedAt":1,"modelIDs":[1]})", R"({"fetchedAt":1,"modelIDs":[],"groqETag":5})" };
    for (const QByteArray& data : bad) {
        defaults.setData(EnhancementProviderCatalog::storageKey, data);
        EXPECT_EQ(catalog.loadSnapshot(), std::nullopt) << data.toStdString();
        EXPECT_EQ(available(QString(), QString()), bundled);
    }
    // Written as the platform's default encoding: seconds since 2001, absent ETags left out.
    catalog.saveSnapshot({ QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC), { "a" }, std::nullopt, "e" });
    // Midnight UTC on 2 January 2001 is one day after the reference date, hence 86400. The missing
    // Groq ETag leaves out its key and is not written as null.
    EXPECT_EQ(QJsonDocument::fromJson(*defaults.data(EnhancementProviderCatalog::storageKey)).object(),
        (QJsonObject { { "fetchedAt", 86400 }, { "modelIDs", QJsonArray { "a" } }, { "googleETag", "e" } }));
}

} // namespace
