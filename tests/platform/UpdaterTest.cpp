/*
 * Tests the update check first in parts and then as a whole. Version comparison, feed parsing and
 * the choice of the newest item are called directly on the class with literal or fixture input.
 * The remaining tests build an Updater from options and run checkForUpdate against a local HTTP
 * server, covering its results, the address policy, redirects and the size limit. A check has
 * three outcomes: an error, success with an item, or success without one, which means up to date.
 */
#include "platform/Updater.h"

#include "support/Await.h"
#include "support/LocalHttpServer.h"
#include "support/fakes/LoopbackFeedAddresses.h"

#include <QFile>
#include <gtest/gtest.h>
#include <optional>

namespace {
QString fixture(const QString& name)
{
    return QStringLiteral(SAYLOREN_TEST_DATA_DIR "/appcast/") + name;
}

// QCoro's waitFor needs a default-constructible result, which Expected is not.
Expected<std::optional<AppcastItem>> check(Updater& updater)
{
    // Starts empty and is filled inside the coroutine, so the dereference below relies on await
    // returning only after the coroutine has finished.
    std::optional<Expected<std::optional<AppcastItem>>> result;
    await([&]() -> QCoro::Task<> { result.emplace(co_await updater.checkForUpdate()); }());
    return std::move(*result);
}

// The default version 87 lies between the fixtures' versions. The third member replaces the
// default address policy with one that admits the loopback server.
Updater::Options localFeed(const QUrl& url, const QString& currentVersion = QStringLiteral("87"))
{
    return { url, currentVersion, LoopbackFeedAddresses::make() };
}
} // namespace

TEST(Updater, ComparesVersionsTheWayAppcastsNumberThem)
{
    struct Case
    {
        const char* a;
        const char* b;
        // The sign tells which side is newer: 1 for a, -1 for b, 0 for equal.
        int order;
    };
    // An additional numeric part makes a version newer even when it is zero, while a trailing dot
    // adds nothing: "1.2" is below "1.2.0." but equal to "1.2.". Leading zeros do not count. The
    // last pair exceeds 64 bits, so parts cannot be compared as built-in integers.
    const Case cases[] = {
        { "87", "87", 0 },
        { "88", "87", 1 },
        { "100", "99", 1 }, // numbers, not text
        { "1.10", "1.9", 1 },
        { "1.2.1", "1.2", 1 },
        { "1.2", "1.2.0.", -1 },
        { "1.2.", "1.2", 0 },
        { "1.2b3", "1.2", -1 }, // a pre-release comes before its release
        { "1.2-beta", "1.2", -1 },
        { "1.2b3", "1.2b10", -1 },
        { "1.2b3", "1.2rc1", -1 },
        { "1.3b1", "1.2", 1 },
        { "1.02", "1.2", 0 },
        { "123456789012345678901234567890", "123456789012345678901234567889", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(Updater::compareVersions(c.a, c.b), c.order);
        // Swapping the sides must flip the sign, so each row also tests the opposite order.
        EXPECT_EQ(Updater::compareVersions(c.b, c.a), -c.order);
    }
}

TEST(Updater, ReadsItemsAndLeavesOutThoseWithoutVersionOrSecureLink)
{
    QFile file(fixture("newer.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto items = Updater::parseAppcast(file.readAll());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3);

    EXPECT_EQ(items->at(0).version, "86");
    EXPECT_EQ(items->at(0).displayVersion, "1.4.1");
    // Versions may sit on the enclosure; the item's page wins over its file.
    EXPECT_EQ(
        items->at(1), (AppcastItem { "Version 1.5.0", "95", "1.5.0", QUrl("https://sayloren.app/download/1.5.0") }));
    // Without a page, the file is the link.
    EXPECT_EQ(items->at(2).downloadLink, QUrl("https://sayloren.app/files/Sayloren-1.4.3.tar.gz"));

    // The newest of them, not the last or the first, is the update.
    const auto update = Updater::newestUpdate(*items, "87");
    // Of the items checked above, 86 is older than the running 87 and 95 is newer.
    ASSERT_TRUE(update);
    EXPECT_EQ(update->version, "95");
}

TEST(Updater, RejectsDocumentsThatAreNoFeed)
{
    // Four ways to fail: no content, another root element, an rss element without a channel, and a
    // document cut off in the middle.
    const QByteArray documents[] = {
        "",
        "<html><body>Moved</body></html>",
        "<rss version=\"2.0\"></rss>",
        "<rss><channel><item><title>cut",
    };
    for (const QByteArray& document : documents) {
        SCOPED_TRACE(document.toStdString());
        const auto items = Updater::parseAppcast(document);
        ASSERT_FALSE(items);
        EXPECT_EQ(items.error().code, int(UpdaterErrorCode::invalidFeed));
    }
    // An honest feed with nothing in it is no error.
    const auto empty = Updater::parseAppcast("<rss version=\"2.0\"><channel><title>Sayloren</title></channel></rss>");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST(Updater, ChecksTheFeedServedByALocalServer)
{
    LocalHttpServer server;
    server.serveFile("/newer.xml", fixture("newer.xml"), "application/rss+xml");
    server.serveFile("/same.xml", fixture("same.xml"), "application/rss+xml");
    server.serveFile("/older.xml", fixture("older.xml"), "application/rss+xml");
    server.serveFile("/broken.xml", fixture("broken.xml"), "application/rss+xml");

    struct Case
    {
        QUrl url;
        std::optional<QString> updateVersion; // absent: up to date
        // When this and updateVersion are both absent, the check must succeed and offer nothing.
        std::optional<UpdaterErrorCode> error;
    };
    const Case cases[] = {
        { server.url("/newer.xml"), QString("95"), {} },
        { server.url("/same.xml"), {}, {} },
        { server.url("/older.xml"), {}, {} },
        { server.url("/broken.xml"), {}, UpdaterErrorCode::invalidFeed },
        { server.url("/missing.xml"), {}, UpdaterErrorCode::networkFailure },
        { LocalHttpServer::unreachableUrl("/appcast.xml"), {}, UpdaterErrorCode::networkFailure },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        Updater updater(localFeed(c.url));
        const auto result = check(updater);
        if (c.error) {
            // ASSERT leaves the test at once, so the error is not read from a result that holds a
            // value.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, int(*c.error));
            EXPECT_FALSE(result.error().message.isEmpty());
            continue;
        }
        ASSERT_TRUE(result);
        ASSERT_EQ(result->has_value(), c.updateVersion.has_value());
        if (c.updateVersion) {
            EXPECT_EQ((*result)->version, *c.updateVersion);
        }
    }
    // Six cases make five requests: the missing page still reaches this server, the unreachable
    // address does not.
    ASSERT_EQ(server.requests().size(), 5);
    EXPECT_EQ(server.requests().first().method, "GET");
    EXPECT_EQ(server.requests().first().path, "/newer.xml");
}

TEST(Updater, FetchesOnlyOverHttpsUnlessAPolicySaysOtherwise)
{
    LocalHttpServer server;
    server.serveFile("/newer.xml", fixture("newer.xml"), "application/rss+xml");

    // Only the feed address and version are given, so the default address policy applies.
    Updater production({ QUrl("https://sayloren.app/appcast.xml"), "87" });
    EXPECT_TRUE(production.isFeedURLAllowed(QUrl("https://sayloren.app/appcast.xml")));
    EXPECT_FALSE(production.isFeedURLAllowed(QUrl("http://sayloren.app/appcast.xml")));
    EXPECT_FALSE(production.isFeedURLAllowed(server.url("/newer.xml")));
    EXPECT_FALSE(production.isFeedURLAllowed(QUrl("file:///etc/passwd")));

    Updater testing(localFeed(server.url("/newer.xml")));
    EXPECT_TRUE(testing.isFeedURLAllowed(server.url("/newer.xml")));
    // The test policy is not a general pass for plain HTTP: a public host is still refused.
    EXPECT_FALSE(testing.isFeedURLAllowed(QUrl("http://sayloren.app/appcast.xml")));

    // Plain HTTP under the program's own policy is refused before anything is sent.
    Updater refused({ server.url("/newer.xml"), "87" });
    const auto result = check(refused);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, int(UpdaterErrorCode::insecureFeedURL));
    // An empty request log shows that the refusal came before any contact with the server, not
    // after a reply.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(Updater, RefusesAFeedRedirectedToAnInsecureAddress)
{
    LocalHttpServer server;
    server.serveFile("/same.xml", fixture("same.xml"), "application/rss+xml");
    // Allowed for tests is plain HTTP to 127.0.0.1 only; "localhost" stands for any other host.
    const QByteArray elsewhere = QStringLiteral("http://localhost:%1/same.xml").arg(server.port()).toUtf8();
    // Both redirects lead to the same port and path, so the host name in the Location header is
    // what separates refusal from success.
    server.setResponse("/moved.xml", { 302, {}, "text/plain", { { "Location", elsewhere } } });
    server.setResponse(
        "/moved-here.xml", { 302, {}, "text/plain", { { "Location", server.url("/same.xml").toEncoded() } } });

    Updater moved(localFeed(server.url("/moved.xml")));
    const auto refused = check(moved);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, int(UpdaterErrorCode::insecureFeedURL));

    Updater movedHere(localFeed(server.url("/moved-here.xml")));
    const auto followed = check(movedHere);
    ASSERT_TRUE(followed);
    // The redirect was followed to a feed with nothing newer than 87, hence success without an
    // item.
    EXPECT_FALSE(followed->has_value());
}

TEST(Updater, StopsReadingAnOversizedFeed)
{
    LocalHttpServer server;
    // The body is 65536 bytes against a limit of 4096. It is not a valid feed either, so getting
    // feedTooLarge instead of invalidFeed shows that the limit takes effect before the content is
    // judged.
    server.setResponse("/huge.xml", { 200, QByteArray(64 * 1024, 'x'), "application/rss+xml", {} });
    Updater::Options options = localFeed(server.url("/huge.xml"));
    options.maximumFeedBytes = 4096;
    Updater updater(options);
    const auto result = check(updater);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, int(UpdaterErrorCode::feedTooLarge));
}
