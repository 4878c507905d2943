/*
 * Runs CustomEndpointConnectionTest against a small HTTP server on this machine and checks what
 * was sent and what the user is told. Each test sets the server's answer for the chat path, awaits
 * `run` with an address, a model and a key, then reads `status` and `message` from the same
 * object. That object keeps only the latest outcome, so one instance can go through many cases in
 * turn. The last test leaves runs unfinished to check that a reset cuts them off from the shown
 * outcome.
 */
#include "services/enhancement/CustomEndpointConnectionTest.h"

#include "support/Await.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>

namespace {

using Status = CustomEndpointConnectionTest::Status;
// The full path requests must arrive at. The server's answers are set for it, so an address typed
// without a path has to be completed to reach them.
const QString kChatPath = QStringLiteral("/v1/chat/completions");

// Each test gets its own server, network manager and connection test, so recorded requests start
// from none.
class CustomEndpointConnectionTestTest : public testing::Test
{
protected:
    // The server's address as a user types it: no scheme, no "/v1".
    QString typedAddress() const { return QStringLiteral("127.0.0.1:%1").arg(server.port()); }

    QNetworkAccessManager network;
    LocalHttpServer server;
    // Built from `network`, so it must be declared after it. The limits are 300 ms of silence and
    // 600 ms for the whole request, short enough for the time-out cases to end quickly.
    CustomEndpointConnectionTest test { network, { 300, 600 } };
};

TEST_F(CustomEndpointConnectionTestTest, SendsOnePingToTheChatPathWithTheKeyOnlyWhenThereIsOne)
{
    server.setResponse(
        kChatPath, { 200, R"({"choices":[{"message":{"content":"  pong\n"}}]})", "application/json", {} });
    await(test.run(typedAddress(), QStringLiteral("local-model"), QString()));
    // This address already ends in the chat path, which must not be added a second time.
    await(test.run(typedAddress() + QStringLiteral("/v1/chat/completions"), QStringLiteral("m"), QStringLiteral("sk")));

    ASSERT_EQ(server.requests().size(), 2);
    const LocalHttpServer::Request& first = server.requests().at(0);
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, kChatPath);
    EXPECT_EQ(first.headers.value("content-type"), "application/json");
    EXPECT_FALSE(first.headers.contains("authorization"));
    // Comparing parsed objects ignores the order of the keys but fails on a missing or additional
    // field.
    EXPECT_EQ(QJsonDocument::fromJson(first.body).object(),
        (QJsonObject { { "model", "local-model" }, { "temperature", 0.2 },
            { "messages", QJsonArray { QJsonObject { { "role", "user" }, { "content", "ping" } } } } }));
    EXPECT_EQ(server.requests().at(1).headers.value("authorization"), "Bearer sk");
    EXPECT_EQ(test.status(), Status::ok);
    // The reply was sent as "  pong\n", so the white space around it is trimmed before it is
    // shown.
    EXPECT_EQ(test.message(), QStringLiteral("Connected — replied “pong”"));
}

// Covers keys that must stop the request, then keys that only need trimming.
TEST_F(CustomEndpointConnectionTestTest, AKeyGoesOutTrimmedAndOnlyWhereAndHowItCannotLeak)
{
    server.setResponse(kChatPath, { 200, R"({"choices":[{"message":{"content":"pong"}}]})", "application/json", {} });
    struct Case
    {
        const char* name;
        QString address;
        QString key;
        Status status;
        QString message;
    };
    const QString local = typedAddress();
    // In both rows the run must end as failed with a message that gives the reason, without a
    // request being made.
    const Case refused[] = {
        { "a header smuggled in after CR LF", local, QStringLiteral("sk\r\nX-Injected: 1"), Status::failed,
            QStringLiteral("The API key was refused: it holds a line break, a tab or another invisible character, "
                           "so it was not sent. Enter the key again in Settings.") },
        // Never resolved: the key is refused before any lookup.
        { "plain http to a server elsewhere", QStringLiteral("http://models.example.invalid"), QStringLiteral("sk"),
            Status::failed,
            QStringLiteral("The API key was not sent: keys go only to https addresses, or over http to this computer "
                           "or the local network.") },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        await(test.run(c.address, QStringLiteral("m"), c.key));
        EXPECT_EQ(test.status(), c.status);
        EXPECT_EQ(test.message(), c.message);
    }
    // The first row points at this very server, so the empty list shows that the key was checked
    // before anything was sent.
    EXPECT_TRUE(server.requests().isEmpty());

    // White space alone is no key; a pasted line break is trimmed off.
    await(test.run(local, QStringLiteral("m"), QStringLiteral(" \n")));
    // Here the line break stands at the end and is trimmed away, while the one inside the key
    // above made it refused.
    await(test.run(local, QStringLiteral("m"), QStringLiteral("sk-local\n")));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(server.requests().at(0).headers.contains("authorization"));
    EXPECT_EQ(server.requests().at(1).headers.value("authorization"), "Bearer sk-local");
    EXPECT_EQ(test.status(), Status::ok);
}

// Runs every kind of answer through the same test object. Each row must replace the outcome of the
// row before it.
TEST_F(CustomEndpointConnectionTestTest, ShowsEachOutcome)
{
    struct Case
    {
        const char* name;
        LocalHttpServer::Response response;
        Status status;
        QString message;
    };
    // Longer than the 120 characters shown of an error body, so the cut and the ellipsis after it
    // can be seen.
    const QByteArray longBody(300, 'x');
    // About 4.2 MB, 28 bytes repeated 150,000 times. The message must still hold only the start of
    // the text, with the tags removed and title, heading and paragraph separated by single spaces.
    const QByteArray errorPage = "<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1><p>"
        + QByteArray("The upstream server failed. ").repeated(150'000) + "</p></body></html>";
    const QString longContent = QString(50, QLatin1Char('y'));
    // Replies are cut to 40 characters without an ellipsis, error bodies to 120 with one. The slow
    // server would need 30 s for 600 bytes at 20 a second, so the limit of 0.6 s ends it long
    // before.
    const Case cases[] = {
        { "a reply with content is cut to forty characters",
            { 200, R"({"choices":[{"message":{"content":")" + longContent.toUtf8() + R"("}}]})", "application/json",
                {} },
            Status::ok, QStringLiteral("Connected — replied “") + longContent.left(40) + QStringLiteral("”") },
        { "a success without readable content", { 204, "", "text/plain", {} }, Status::ok,
            QStringLiteral("Connected (HTTP 204)") },
        { "an error status shows the start of the body", { 401, longBody, "text/plain", {} }, Status::failed,
            QStringLiteral("HTTP 401 ") + QString::fromLatin1(longBody.left(120)) + QChar(0x2026) },
        { "an error page shows the start of its text", { 502, errorPage, "text/html", {} }, Status::failed,
            QStringLiteral("HTTP 502 ")
                + (QStringLiteral("502 Bad Gateway Bad Gateway ")
                    + QStringLiteral("The upstream server failed. ").repeated(5))
                      .left(120)
                + QChar(0x2026) },
        { "a body that is not UTF-8 is left out", { 500, "\xff\xfe bad", "text/plain", {} }, Status::failed,
            QStringLiteral("HTTP 500 ") },
        { "a server that never answers", { 200, {}, "text/plain", {}, 0, -1, true }, Status::failed,
            QStringLiteral("The request timed out.") },
        // One byte every 50 ms is never silent for the 300 ms stall limit; the whole-request limit ends it.
        { "a server that answers a byte at a time", { 200, QByteArray(600, ' '), "text/plain", {}, 20 }, Status::failed,
            QStringLiteral("The server did not finish answering within 0.6 s.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setResponse(kChatPath, c.response);
        await(test.run(typedAddress(), QStringLiteral("local-model"), QString()));
        EXPECT_EQ(test.status(), c.status);
        EXPECT_EQ(test.message(), c.message);
    }
}

// The first run fails with a 401 and leaves one recorded request. The two incomplete runs after it
// must not raise that count.
TEST_F(CustomEndpointConnectionTestTest, SendsNothingWithoutAnAddressOrAModel)
{
    server.setResponse(kChatPath, { 401, "no", "text/plain", {} });
    await(test.run(typedAddress(), QStringLiteral("m"), QString()));
    ASSERT_EQ(test.status(), Status::failed);

    // Only white space and a slash, which counts as no address.
    await(test.run(QStringLiteral(" / "), QStringLiteral("m"), QString()));
    await(test.run(typedAddress(), QString(), QString()));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(test.status(), Status::failed);

    // A reset returns to idle and clears the message, so the failure that follows can only come
    // from the new run.
    test.reset();
    EXPECT_EQ(test.status(), Status::idle);
    EXPECT_EQ(test.message(), QString());

    // No HTTP answer exists here, so the text comes from the network error. The test asks only
    // that there is one.
    await(test.run(LocalHttpServer::unreachableUrl(QString()).toString(), QStringLiteral("m"), QString()));
    EXPECT_EQ(test.status(), Status::failed);
    EXPECT_FALSE(test.message().isEmpty());
}

TEST_F(CustomEndpointConnectionTestTest, AResetForgetsTheTestUnderWay)
{
    // A preset picked while a test waits for a silent server: the late time-out is not shown as the
    // outcome for the new address, and a test started meanwhile keeps its own result.
    server.setResponse(kChatPath, { 200, {}, "text/plain", {}, 0, -1, true });
    // The result is kept and not awaited, so the run is still open when the reset comes. The
    // status is already running when `run` returns.
    auto silent = test.run(typedAddress(), QStringLiteral("m"), QString());
    ASSERT_EQ(test.status(), Status::running);
    test.reset();
    // Waits until the abandoned run has really ended; checking earlier would not show whether its
    // time-out overwrites the idle state.
    await(std::move(silent));
    EXPECT_EQ(test.status(), Status::idle);
    EXPECT_EQ(test.message(), QString());

    auto first = test.run(typedAddress(), QStringLiteral("m"), QString());
    test.reset();
    // A second server is needed because the first one still leaves the chat path unanswered for
    // the run under way.
    LocalHttpServer quick;
    quick.setResponse(kChatPath, { 204, "", "text/plain", {} });
    await(test.run(QStringLiteral("127.0.0.1:%1").arg(quick.port()), QStringLiteral("m"), QString()));
    ASSERT_EQ(test.message(), QStringLiteral("Connected (HTTP 204)"));
    // The older run ends after the newer one has its result. The checks below would fail if that
    // late time-out were written over it.
    await(std::move(first));
    EXPECT_EQ(test.status(), Status::ok);
    EXPECT_EQ(test.message(), QStringLiteral("Connected (HTTP 204)"));
}

} // namespace
