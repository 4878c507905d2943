/*
 * Checks how Langfuse settings are read and how a generation record reaches the server. Two tests
 * need no fixture: they feed tables of text and addresses straight to parseConfig and endpoint.
 * The fixture tests write a settings file into a temporary home, hand a record to the tracer and
 * look at what a local HTTP server received. Because a tracer keeps what it read first, the
 * settings file must be written before the tracer's first use, and a test that changes the file
 * later builds a second tracer.
 */
#include "services/enhancement/LangfuseTracer.h"

#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>

namespace {

TEST(LangfuseConfigParsing, ReadsTheThreeKeysLineByLine)
{
    struct Case
    {
        const char* name;
        QString text;
        LangfuseConfig expected;
    };
    const QString defaultURL = QStringLiteral("http://localhost:3000");
    // Each expected value lists address, public key and secret key in that order. A key that is
    // absent or unusable leaves its field as it was, so an empty text yields the default address
    // and two empty keys.
    const Case cases[] = {
        { "empty", "", { defaultURL, "", "" } },
        { "both keys, no address", "LANGFUSE_PUBLIC_KEY=pk\nLANGFUSE_SECRET_KEY=sk\n", { defaultURL, "pk", "sk" } },
        { "blanks around key, '=' and value", " \tLANGFUSE_BASE_URL =  https://trace.example/ \t\n",
            { "https://trace.example/", "", "" } },
        { "quotes stay, export lines match nothing", "LANGFUSE_PUBLIC_KEY=\"pk\"\nexport LANGFUSE_SECRET_KEY=sk\n",
            { defaultURL, "\"pk\"", "" } },
        { "an empty value leaves the earlier one", "LANGFUSE_SECRET_KEY=first\nLANGFUSE_SECRET_KEY=\n",
            { defaultURL, "", "first" } },
        { "the last of a repeated key counts", "LANGFUSE_PUBLIC_KEY=a\nLANGFUSE_PUBLIC_KEY=b",
            { defaultURL, "b", "" } },
        { "'=' inside the value", "LANGFUSE_SECRET_KEY=a=b==\n", { defaultURL, "", "a=b==" } },
        { "malformed lines are skipped alone", "garbage\n=value\nlangfuse_public_key=x\n\nLANGFUSE_PUBLIC_KEY=pk",
            { defaultURL, "pk", "" } },
        // Lines ending in CR LF read like lines ending in LF; the secret does not swallow the rest.
        { "CR LF line ends",
            "LANGFUSE_PUBLIC_KEY=pk\r\nLANGFUSE_SECRET_KEY=sk\r\nLANGFUSE_BASE_URL=https://t.example\r\n",
            { "https://t.example", "pk", "sk" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LangfuseTracer::parseConfig(c.text), c.expected) << c.name;
    // Only the two keys decide whether a configuration counts: the default address does not make
    // up for a missing secret, and an empty address does not undo two present keys.
    EXPECT_FALSE(LangfuseConfig({ defaultURL, "pk", "" }).isConfigured());
    EXPECT_TRUE(LangfuseConfig({ "", "pk", "sk" }).isConfigured());
}

class LangfuseTracerTest : public testing::Test
{
protected:
    // Opening with WriteOnly truncates, so a second call replaces the settings instead of adding
    // to them. The file is flushed and closed when the helper returns, so the tracer can read it
    // at once. A failed ASSERT leaves only this helper, not the test that called it.
    void writeConfig(const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(configPath).path());
        QFile file(configPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QJsonObject record() const
    {
        return QJsonObject { { "name", "enhance" }, { "input", "hello" }, { "output", "Hello." } };
    }

    TestEnvironment env;
    const QString configPath = env.path("home/.config/sayloren/langfuse.env");
    QNetworkAccessManager network;
    LocalHttpServer server;
    // Declared last because it is built from the network manager and the path above; members are
    // destroyed in reverse order, so it also goes before them.
    LangfuseTracer tracer { network, configPath };
};

TEST_F(LangfuseTracerTest, WithoutASettingsFileNothingIsConfiguredOrSent)
{
    EXPECT_EQ(tracer.currentConfig(), LangfuseConfig());
    tracer.traceGeneration(record());
    EXPECT_FALSE(waitUntil([&] { return !server.requests().isEmpty(); }, 300));

    // A file that is not UTF-8 counts as none.
    writeConfig("LANGFUSE_PUBLIC_KEY=p\xff\nLANGFUSE_SECRET_KEY=s\n");
    // The byte 0xFF cannot occur in UTF-8. A new tracer is needed because the fixture's own has
    // already read its settings, when there was no file.
    EXPECT_EQ(LangfuseTracer(network, configPath).currentConfig(), LangfuseConfig());
}

TEST_F(LangfuseTracerTest, ARecordIsPostedOnceWithBasicAuthorization)
{
    writeConfig("LANGFUSE_PUBLIC_KEY=pk-lf-1\nLANGFUSE_SECRET_KEY=sk-lf-2\nLANGFUSE_BASE_URL="
        + server.url(QString()).toString().toUtf8() + "\n");
    // Status 207 lies in the 2xx range, and the test expects it to cause no second post.
    server.setResponse("/api/public/generations", { 207, "{}", "application/json", {} });
    tracer.traceGeneration(record());
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));

    const LocalHttpServer::Request& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/public/generations");
    EXPECT_EQ(request.headers.value("authorization"), "Basic " + QByteArray("pk-lf-1:sk-lf-2").toBase64());
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), record());
    // Waiting for something that must not happen: the call runs its full 300 ms and returns false
    // only if no repeat arrived.
    EXPECT_FALSE(waitUntil([&] { return server.requests().size() > 1; }, 300));
}

TEST_F(LangfuseTracerTest, TheFileIsReadOncePerRun)
{
    writeConfig("LANGFUSE_PUBLIC_KEY=pk\n");
    EXPECT_FALSE(tracer.currentConfig().isConfigured());
    writeConfig("LANGFUSE_PUBLIC_KEY=pk\nLANGFUSE_SECRET_KEY=sk\n");
    EXPECT_FALSE(tracer.currentConfig().isConfigured());
    // The complete file was already in place for the check above, yet only a tracer created after
    // the change sees the secret.
    EXPECT_TRUE(LangfuseTracer(network, configPath).currentConfig().isConfigured());
}

TEST(LangfuseTracerEndpoint, CredentialsGoOnlyOverHttpsOrToThisComputerOrNetwork)
{
    struct Case
    {
        QString baseURL;
        QString expected; // empty: the record is dropped
    };
    const Case cases[] = {
        { "http://localhost:3000", "http://localhost:3000/api/public/generations" },
        // Joined as written.
        { "https://t.example/", "https://t.example//api/public/generations" },
        { "https://cloud.langfuse.com", "https://cloud.langfuse.com/api/public/generations" },
        { "http://192.168.1.20:3000", "http://192.168.1.20:3000/api/public/generations" },
        { "http://trace.example.com", "" },
        { "not an address", "" },
        { "", "" },
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> url = LangfuseTracer::endpoint({ c.baseURL, "pk", "sk" }, "generations");
        // A missing endpoint becomes a null QString, which compares equal to the empty expected
        // text, so one comparison covers both accepted and dropped addresses.
        EXPECT_EQ(url ? url->toString() : QString(), c.expected) << c.baseURL.toStdString();
    }
}

} // namespace
