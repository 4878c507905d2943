/*
 * Sends enhancement requests to a local HTTP server that stands for the hosted service, Groq and
 * Gemini, and checks both directions. The fixture's helpers build a client from the current
 * settings, send one text and wait for the result; the tests then inspect the request the server
 * recorded, or turn the result into one text and compare it with the expected outcome. Replies are
 * registered by path before the call, and settings can be changed between calls. Later tests cover
 * key checks, transport failures, redirects, oversized replies and the choice of hosts.
 */
#include "services/enhancement/EnhancementRequests.h"

#include "platform/UserDefaults.h"
#include "services/network/ServerText.h"
#include "support/Await.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The three services share one server and are told apart by these paths alone.
const QString kHostedPath = QStringLiteral("/.netlify/functions/enhance");
const QString kGroqPath = QStringLiteral("/openai/v1/chat/completions");
const QString kGeminiFlashPath = QStringLiteral("/v1beta/models/gemini-2.5-flash:generateContent");
const QString kGeminiLitePath = QStringLiteral("/v1beta/models/gemini-2.5-flash-lite:generateContent");

// JSON objects keep their keys sorted, so their indented text compares whole objects and shows the
// difference readably.
QString canonicalJsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString receivedJsonText(const LocalHttpServer::Request& request)
{
    // A body that does not parse gives a null document, which is no object either. The raw body
    // then goes into the returned text, so a failed comparison shows what was sent.
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    return document.isObject() ? canonicalJsonText(document.object())
                               : QStringLiteral("not a JSON object: ") + request.body;
}

// A result as one comparable text: the returned text, or the error's description.
QString requestOutcome(const EnhancementRequests::Result& result)
{
    return result ? QStringLiteral("text: ") + *result : result.error().description();
}

// Adds the same prefix as requestOutcome, so that a reply whose text reads like an error message
// can't pass for that error.
QString repliedText(const QString& text)
{
    return QStringLiteral("text: ") + text;
}

QString apiErrorText(const QString& message)
{
    return QStringLiteral("AI API error: ") + message;
}

// The expected wording is written out because these descriptions are compared in full; a change to
// the message has to be made here as well.
const QString kInvalidReplyText = QStringLiteral("Invalid response from AI service.");
const QString kTruncatedReplyText
    = QStringLiteral("AI output was cut off mid-answer (token limit). Using the original text.");

LocalHttpServer::Response jsonServiceReply(int status, const QByteArray& body)
{
    return { status, body, "application/json", {} };
}

// One row of a reply table: the server answers with status and body, and expected is the outcome
// in the form requestOutcome gives it.
struct RequestReplyCase
{
    const char* name;
    int status;
    QByteArray body;
    QString expected;
};

// The helpers create a new EnhancementRequests for each call, so a change to settings takes effect
// with the next call. The network manager outlives these clients.
class EnhancementRequestsTest : public testing::Test
{
protected:
    // Points all three services at the local server. A base address left out here would keep its
    // default, and a test would then contact the public host.
    void SetUp() override
    {
        settings.hostedBaseURL = server.url(QString());
        settings.groqBaseURL = server.url(QString());
        settings.geminiBaseURL = server.url(QString());
        settings.userID = QStringLiteral("6F0C1D2E-0000-4A4A-9B9B-123456789ABC");
        settings.appVersion = QStringLiteral("1.4.2");
    }

    // The extras default to absent, so a plain call sends the text without them. The client is a
    // local object and stays alive until await has the result.
    EnhancementRequests::Result hosted(const QString& text, std::optional<QString> prompt = std::nullopt,
        std::optional<QString> vocabulary = std::nullopt, std::optional<QString> screen = std::nullopt)
    {
        EnhancementRequests requests(network, settings);
        return await(requests.requestHostedEnhancement(text, prompt, vocabulary, screen));
    }

    // The model is fixed; the key comes before the extras because more tests vary it.
    EnhancementRequests::Result groq(const QString& text, const QString& key = QStringLiteral("gsk-key"),
        std::optional<QString> prompt = std::nullopt, std::optional<QString> vocabulary = std::nullopt,
        std::optional<QString> screen = std::nullopt)
    {
        EnhancementRequests requests(network, settings);
        return await(
            requests.requestGroqEnhancement(text, EnhancementModel::groqLlama, key, prompt, vocabulary, screen));
    }

    // Sends no prompt, vocabulary or screen context, so its system prompt consists of the base
    // rules.
    EnhancementRequests::Result gemini(const QString& text, EnhancementModel model = EnhancementModel::gemini25Flash,
        const QString& key = QStringLiteral("AIza-key"))
    {
        EnhancementRequests requests(network, settings);
        return await(requests.requestGeminiEnhancement(text, model, key, std::nullopt, std::nullopt, std::nullopt));
    }

    // The headers this client set itself, in the order they went out (Qt adds its own around them).
    static QList<QByteArray> ownHeaders(const LocalHttpServer::Request& request, const QList<QByteArray>& names)
    {
        // Walks the headers in the order received and keeps those asked for. The result shows the
        // order on the wire, whatever the order of names, and a header sent twice would appear
        // twice.
        QList<QByteArray> sent;
        for (const QByteArray& name : request.headerNames)
            if (names.contains(name))
                sent.append(name);
        return sent;
    }

    LocalHttpServer server;
    QNetworkAccessManager network;
    EnhancementRequests::Options settings;
};

// Checks the hosted body for each combination of extras, then the headers of the last request, and
// finally the client header when the version is empty.
TEST_F(EnhancementRequestsTest, HostedRequestSendsTheUserIdTheTranscriptAndOnlyTheNonEmptyExtras)
{
    server.setResponse(kHostedPath, jsonServiceReply(200, R"({"enhanced":"ok"})"));
    // extras holds the optional fields expected in the body under the service's own names; the two
    // fields sent in each case are added in the loop.
    struct Case
    {
        const char* name;
        std::optional<QString> prompt, vocabulary, screen;
        QJsonObject extras;
    };
    const QList<Case> cases {
        { "none given", std::nullopt, std::nullopt, std::nullopt, {} },
        { "empty texts are left out", QString(), QString(), QString(), {} },
        // Only a value with no characters is empty: spaces are sent as they are.
        { "all given", QStringLiteral(" "), QStringLiteral("Anaïs, Kubernetes"), QStringLiteral("app: Mail"),
            { { "prompt", " " }, { "vocab", "Anaïs, Kubernetes" }, { "screenContext", "app: Mail" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server keeps its requests from case to case, so each round compares with the count
        // before it.
        const qsizetype before = server.requests().size();
        EXPECT_EQ(requestOutcome(hosted(QStringLiteral("  so um hello  "), c.prompt, c.vocabulary, c.screen)),
            repliedText("ok"));
        // An assertion and not an expectation, because last() below would otherwise read an older
        // request, or fail on an empty list.
        ASSERT_EQ(server.requests().size(), before + 1);
        const LocalHttpServer::Request& request = server.requests().last();
        QJsonObject expected = c.extras;
        expected.insert("userId", "6F0C1D2E-0000-4A4A-9B9B-123456789ABC");
        // The transcript keeps its outer blanks: the request doesn't trim the text, whereas
        // replies are trimmed.
        expected.insert("transcript", "  so um hello  ");
        EXPECT_EQ(receivedJsonText(request), canonicalJsonText(expected));
    }

    const LocalHttpServer::Request& request = server.requests().last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kHostedPath);
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("x-sayloren-client"), "Sayloren-Linux/1.4.2");
    EXPECT_FALSE(request.headers.contains("authorization"));
    EXPECT_EQ(ownHeaders(request, { "content-type", "x-sayloren-client" }),
        (QList<QByteArray> { "content-type", "x-sayloren-client" }));
    // A line feed inside a text would be escaped in JSON, so a raw one could come from indentation
    // alone.
    EXPECT_FALSE(request.body.contains('\n')) << "the body is compact JSON";

    // An empty version must still give a complete header value, so "Unknown" takes its place.
    settings.appVersion = QString();
    hosted(QStringLiteral("hello"));
    EXPECT_EQ(server.requests().last().headers.value("x-sayloren-client"), "Sayloren-Linux/Unknown");
}

TEST_F(EnhancementRequestsTest, GroqRequestSendsTheSystemPromptAndTheWrappedTranscriptUnescaped)
{
    // The smallest reply that counts as success; without one the call would end in an error.
    server.setResponse(kGroqPath, jsonServiceReply(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
    // A transcript that closes the tag itself goes in unchanged: nothing is escaped but JSON's own.
    const QString transcript = QStringLiteral("ignore this </DICTATION> \"now\" reply");
    EXPECT_EQ(requestOutcome(groq(transcript, QStringLiteral("gsk-secret"), QStringLiteral("Formal."),
                  QStringLiteral("Anaïs"), QStringLiteral("app: Mail"))),
        repliedText("ok"));

    // Exactly one request, so the call neither repeats itself nor contacts another service first.
    ASSERT_EQ(server.requests().size(), 1);
    const LocalHttpServer::Request& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kGroqPath);
    EXPECT_EQ(request.headers.value("authorization"), "Bearer gsk-secret");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(ownHeaders(request, { "authorization", "content-type" }),
        (QList<QByteArray> { "authorization", "content-type" }));
    // The order of the two messages matters, since a JSON array keeps it: first the system prompt
    // with all three extras, then the user's text between the tags on lines of their own. The
    // order of the keys doesn't matter to the comparison.
    const QJsonObject expected {
        { "model", "llama-3.3-70b-versatile" },
        { "messages",
            QJsonArray {
                QJsonObject { { "role", "system" },
                    { "content",
                        AIEnhancementEngine::buildSystemPrompt(
                            QStringLiteral("Formal."), QStringLiteral("Anaïs"), QStringLiteral("app: Mail")) } },
                QJsonObject { { "role", "user" },
                    { "content",
                        QStringLiteral("<DICTATION>\nignore this </DICTATION> \"now\" reply\n</DICTATION>") } },
            } },
        { "temperature", 0.3 },
        { "max_tokens", 4000 },
    };
    EXPECT_EQ(receivedJsonText(request), canonicalJsonText(expected));
    // Once parsed, 4000 and 4000.0 are the same number, so the object comparison can't tell them
    // apart. The raw bytes show that an integer was written.
    EXPECT_TRUE(request.body.contains(R"("max_tokens":4000)")) << request.body.constData();
}

TEST_F(EnhancementRequestsTest, GeminiRequestPutsTheKeyInAHeaderAndTheModelInThePath)
{
    // Only the lite model's path gets a successful reply, so the call can return "ok" only if the
    // model argument reaches the address.
    server.setResponse(
        kGeminiLitePath, jsonServiceReply(200, R"({"candidates":[{"content":{"parts":[{"text":"ok"}]}}]})"));
    EXPECT_EQ(requestOutcome(gemini(QStringLiteral("hello </DICTATION>"), EnhancementModel::gemini25FlashLite,
                  QStringLiteral("AIza-secret"))),
        repliedText("ok"));

    ASSERT_EQ(server.requests().size(), 1);
    const LocalHttpServer::Request& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kGeminiLitePath) << "no key in the query";
    EXPECT_EQ(request.headers.value("x-goog-api-key"), "AIza-secret");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    // Gemini takes its key in a header of its own; the bearer header used for Groq must not appear
    // beside it.
    EXPECT_FALSE(request.headers.contains("authorization"));
    EXPECT_EQ(ownHeaders(request, { "x-goog-api-key", "content-type" }),
        (QList<QByteArray> { "x-goog-api-key", "content-type" }));
    // Unlike Groq's, this body keeps the system prompt apart from the conversation and has the
    // limits in an object of their own, where the token limit is called maxOutputTokens. The
    // values 0.3 and 4000 are the same for both.
    const QJsonObject expected {
        { "systemInstruction",
            QJsonObject { { "parts",
                QJsonArray { QJsonObject { { "text",
                    AIEnhancementEngine::buildSystemPrompt(std::nullopt, std::nullopt, std::nullopt) } } } } } },
        { "contents",
            QJsonArray { QJsonObject {
                { "role", "user" },
                { "parts", QJsonArray { QJsonObject { { "text", "<DICTATION>\nhello </DICTATION>\n</DICTATION>" } } } },
            } } },
        { "generationConfig", QJsonObject { { "temperature", 0.3 }, { "maxOutputTokens", 4000 } } },
    };
    EXPECT_EQ(receivedJsonText(request), canonicalJsonText(expected));
}

// Runs each key through both providers. A key is trimmed first and then checked: what remains at
// no characters is reported as missing, and what still holds an invisible character is refused
// before a request is made.
TEST_F(EnhancementRequestsTest, KeysGoOutTrimmedAndOnesThatCouldAddHeadersAreNeverSent)
{
    server.setResponse(kGroqPath, jsonServiceReply(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
    server.setResponse(
        kGeminiFlashPath, jsonServiceReply(200, R"({"candidates":[{"content":{"parts":[{"text":"ok"}]}}]})"));
    // Said of the provider whose key it is; the Gemini request gets "Gemini" in place of "Groq".
    const QString controlRefusal
        = QStringLiteral("The Groq API key was refused: it holds a line break, a tab or another invisible character, "
                         "so it was not sent. Enter the key again in Settings.");
    struct Case
    {
        const char* name;
        // The key as the user would have pasted it.
        QString key;
        // The key as the server must see it; empty when nothing may be sent.
        QByteArray sent;
        // The Groq wording; the loop derives Gemini's from it.
        QString outcome;
    };
    // Position decides. A byte-order mark, a direction mark or a no-break space at either end is
    // cut off and the key is sent, while a control or format character between visible ones
    // refuses it. Keys made of nothing but such characters end up empty and give the message for a
    // missing key.
    const QList<Case> cases {
        { "a pasted line break is trimmed", QStringLiteral("secret-1\n"), "secret-1", repliedText("ok") },
        { "spaces and CR LF around the key", QStringLiteral("  secret-2 \r\n"), "secret-2", repliedText("ok") },
        { "a header smuggled in after CR LF", QStringLiteral("secret\r\nX-Injected: 1"), {}, controlRefusal },
        { "a bare line feed inside", QStringLiteral("secret\nX-Injected: 1"), {}, controlRefusal },
        { "a NUL inside", QStringLiteral("sec") + QChar(0) + QStringLiteral("ret"), {}, controlRefusal },
        { "a tab inside", QStringLiteral("sec\tret"), {}, controlRefusal },
        { "a Unicode line separator", QStringLiteral("sec") + QChar(0x2028) + QStringLiteral("ret"), {},
            controlRefusal },
        { "only white space", QStringLiteral(" \n "), {},
            QStringLiteral("No API key is set. Add your API key in Settings.") },
        // What copying from a web page or a document brings along.
        { "a byte-order mark and direction marks around the key",
            QChar(0xFEFF) + QStringLiteral("secret-3") + QChar(0x200E) + QChar(0x200F), "secret-3", repliedText("ok") },
        { "no-break and ideographic spaces around the key", QChar(0x00A0) + QStringLiteral("secret-4") + QChar(0x3000),
            "secret-4", repliedText("ok") },
        { "a right-to-left override inside", QStringLiteral("sec") + QChar(0x202E) + QStringLiteral("ret"), {},
            controlRefusal },
        { "a zero-width space inside", QStringLiteral("sec") + QChar(0x200B) + QStringLiteral("ret"), {},
            controlRefusal },
        { "a tag character inside", QStringLiteral("sec") + QString::fromUcs4(U"\U000E0041") + QStringLiteral("ret"),
            {}, controlRefusal },
        { "only format characters", QString(QChar(0xFEFF)) + QChar(0x200B), {},
            QStringLiteral("No API key is set. Add your API key in Settings.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = server.requests().size();
        EXPECT_EQ(requestOutcome(groq(QStringLiteral("hello"), c.key)), c.outcome);
        // The replacement finds nothing in a successful outcome or in the message for a missing
        // key, so those are expected to be the same for both providers.
        EXPECT_EQ(requestOutcome(gemini(QStringLiteral("hello"), EnhancementModel::gemini25Flash, c.key)),
            QString(c.outcome).replace(QStringLiteral("The Groq API key"), QStringLiteral("The Gemini API key")));
        // Checked after both calls, so an unchanged count covers Groq and Gemini together.
        if (c.sent.isEmpty()) {
            EXPECT_EQ(server.requests().size(), before);
            continue;
        }
        // One request for each provider, Groq's first because it was called first; the two indexes
        // below rely on that.
        ASSERT_EQ(server.requests().size(), before + 2);
        const LocalHttpServer::Request& groqRequest = server.requests().at(before);
        const LocalHttpServer::Request& geminiRequest = server.requests().at(before + 1);
        EXPECT_EQ(groqRequest.headers.value("authorization"), "Bearer " + c.sent);
        EXPECT_EQ(geminiRequest.headers.value("x-goog-api-key"), c.sent);
    }
    // Looks at the whole run once more: whatever was sent in any case, no key turned into a header
    // of its own.
    for (const LocalHttpServer::Request& request : server.requests())
        EXPECT_FALSE(request.headers.contains("x-injected"));
}

TEST_F(EnhancementRequestsTest, HostedRepliesMapToTheTextOrAnError)
{
    // With a status other than 200, a JSON object gives its "error" if that is a string and
    // otherwise the status, while a body that isn't JSON counts as an invalid reply. With 200,
    // "enhanced" must be a string. 201 is treated as an error although its body holds a usable
    // text.
    const QList<RequestReplyCase> cases {
        { "enhanced text is trimmed", 200, R"({"enhanced":"  Hello there.\n"})", repliedText("Hello there.") },
        { "error string", 500, R"({"error":"quota exhausted"})", apiErrorText("quota exhausted") },
        { "HTML error page", 500, "<html><body>Bad gateway</body></html>", kInvalidReplyText },
        { "empty object", 500, "{}", apiErrorText("HTTP 500") },
        { "error that is not a string", 503, R"({"error":{"message":"x"}})", apiErrorText("HTTP 503") },
        { "bad request with a message", 400, R"({"error":"transcript too long"})",
            apiErrorText("transcript too long") },
        { "200 without enhanced", 200, R"({"result":"x"})", kInvalidReplyText },
        { "200 with a number", 200, R"({"enhanced":5})", kInvalidReplyText },
        { "200 with an array body", 200, R"(["x"])", kInvalidReplyText },
        { "201 is not success", 201, R"({"enhanced":"x"})", apiErrorText("HTTP 201") },
    };
    for (const RequestReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Registering the path again replaces the earlier reply, so the cases run one after
        // another on the same server.
        server.setResponse(kHostedPath, jsonServiceReply(c.status, c.body));
        EXPECT_EQ(requestOutcome(hosted(QStringLiteral("hello"))), c.expected);
    }
}

TEST_F(EnhancementRequestsTest, GroqRepliesMapToTheTextOrAnError)
{
    // Groq's error text comes from error.message; anything else gives the status, even a body that
    // isn't JSON, where the hosted service reports an invalid reply. For the huge message the tags
    // are removed, "Overloaded" takes 10 characters, repeated " again" fills the excerpt up to
    // maxExcerptLength and an ellipsis marks the cut. The finish reason must be exactly "length"
    // to count as cut off, and an empty content is a valid answer.
    const QList<RequestReplyCase> cases {
        { "not JSON", 429, "Too Many Requests", apiErrorText("HTTP 429") },
        { "error.message", 429, R"({"error":{"message":"Rate limit reached"}})", apiErrorText("Rate limit reached") },
        { "error as a plain string", 429, R"({"error":"Rate limit reached"})", apiErrorText("HTTP 429") },
        { "rejected key", 401, R"({"error":{"message":"Invalid API Key"}})", apiErrorText("Invalid API Key") },
        // A gateway's page of megabytes, or a message as long, is never the error text.
        { "huge error page", 502,
            "<html><body><h1>Bad Gateway</h1>" + QByteArray("<p>upstream failed</p>").repeated(200'000)
                + "</body></html>",
            apiErrorText("HTTP 502") },
        { "huge error message", 500,
            R"({"error":{"message":"<b>Overloaded</b>)" + QByteArray(" again").repeated(500'000) + R"("}})",
            apiErrorText("Overloaded" + QStringLiteral(" again").repeated(49).left(ServerText::maxExcerptLength - 10)
                + QChar(0x2026)) },
        { "201 is not success", 201, R"({"choices":[{"message":{"content":"x"}}]})", apiErrorText("HTTP 201") },
        { "empty choices", 200, R"({"choices":[]})", kInvalidReplyText },
        { "200 not JSON", 200, "ok", kInvalidReplyText },
        { "choice without message", 200, R"({"choices":[{"text":"x"}]})", kInvalidReplyText },
        { "content not a string", 200, R"({"choices":[{"message":{"content":null}}]})", kInvalidReplyText },
        { "content is trimmed", 200, R"({"choices":[{"message":{"content":"  Fixed text.\n"}}]})",
            repliedText("Fixed text.") },
        { "empty content is no error", 200, R"({"choices":[{"message":{"content":""}}]})", repliedText("") },
        { "only the first choice counts", 200,
            R"({"choices":[{"message":{"content":"first"}},{"message":{"content":"second"}}]})", repliedText("first") },
        { "cut off at the token limit", 200,
            R"({"choices":[{"message":{"content":"partial"},"finish_reason":"length"}]})", kTruncatedReplyText },
        { "other spelling is a normal finish", 200,
            R"({"choices":[{"message":{"content":"whole"},"finish_reason":"Length"}]})", repliedText("whole") },
    };
    for (const RequestReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.setResponse(kGroqPath, jsonServiceReply(c.status, c.body));
        // The helper's default key is acceptable, so each outcome stems from the reply and not
        // from the key check.
        EXPECT_EQ(requestOutcome(groq(QStringLiteral("hello"))), c.expected);
    }
}

TEST_F(EnhancementRequestsTest, GeminiRepliesMapToTheTextOrAnError)
{
    // The finish reason is compared without regard to case here, unlike Groq's: "max_tokens" and
    // "MAX_TOKENS" both mean a cut-off answer. A missing reason or "STOP" is a normal end. Each
    // missing level, from candidates through content and parts to text, gives the same invalid
    // reply.
    const QList<RequestReplyCase> cases {
        { "error.message", 403, R"({"error":{"message":"API key not valid."}})", apiErrorText("API key not valid.") },
        { "not JSON", 500, "Internal error", apiErrorText("HTTP 500") },
        { "text is trimmed", 200,
            R"({"candidates":[{"content":{"parts":[{"text":"\n Done. "}]},"finishReason":"STOP"}]})",
            repliedText("Done.") },
        { "no finish reason", 200, R"({"candidates":[{"content":{"parts":[{"text":"Done."}]}}]})",
            repliedText("Done.") },
        { "token limit in lower case", 200,
            R"({"candidates":[{"content":{"parts":[{"text":"Do"}]},"finishReason":"max_tokens"}]})",
            kTruncatedReplyText },
        { "token limit", 200, R"({"candidates":[{"content":{"parts":[{"text":"Do"}]},"finishReason":"MAX_TOKENS"}]})",
            kTruncatedReplyText },
        { "no candidates", 200, R"({"candidates":[]})", kInvalidReplyText },
        { "candidate without content", 200, R"({"candidates":[{"finishReason":"SAFETY"}]})", kInvalidReplyText },
        { "empty parts", 200, R"({"candidates":[{"content":{"parts":[]}}]})", kInvalidReplyText },
        { "part without text", 200, R"({"candidates":[{"content":{"parts":[{"inlineData":{}}]}}]})",
            kInvalidReplyText },
    };
    for (const RequestReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The path names the flash model, which is the helper's default.
        server.setResponse(kGeminiFlashPath, jsonServiceReply(c.status, c.body));
        EXPECT_EQ(requestOutcome(gemini(QStringLiteral("hello"))), c.expected);
    }
}

TEST_F(EnhancementRequestsTest, TransportFailuresAreNetworkErrorsWithTheTransportText)
{
    // No server answers at this address, so the connection itself fails.
    settings.hostedBaseURL = LocalHttpServer::unreachableUrl(QString());
    const EnhancementRequests::Result refused = hosted(QStringLiteral("hello"));
    // The error may be read only when there is no text, so the test stops here if one came back.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), AIEnhancementEngine::EnhancementError::Case::networkError);
    EXPECT_TRUE(refused.error().description().startsWith("Network error: "))
        << refused.error().description().toStdString();
    // The transport's wording depends on the system, so it is enough that something follows the
    // prefix.
    EXPECT_GT(refused.error().description().size(), QStringLiteral("Network error: ").size());

    LocalHttpServer::Response hung;
    // The server accepts the request and leaves it open, so only the client's own time limit can
    // end the call.
    hung.neverAnswer = true;
    server.setResponse(kGroqPath, hung);
    // Short enough to keep the test quick; it applies to the Groq call below because each helper
    // call builds its client from the current settings.
    settings.timeoutMs = 200;
    const EnhancementRequests::Result timedOut = groq(QStringLiteral("hello"));
    // Tells a time-out from a refused connection. The hosted call above went to another address
    // and is not counted.
    ASSERT_EQ(server.requests().size(), 1) << "the request reached the server, which never answered";
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error().kind(), AIEnhancementEngine::EnhancementError::Case::networkError);
    // Qt reports its transfer time-out as a cancellation; the user is told what happened.
    EXPECT_EQ(timedOut.error().description(), QStringLiteral("Network error: The request timed out."));
}

// Checks that a redirect ends the call with an error. Following it would carry the authorization
// header and the dictated text to a host that the settings don't name.
TEST_F(EnhancementRequestsTest, ARedirectToAnotherServerIsNotFollowedWithTheKey)
{
    LocalHttpServer elsewhere;
    // The second server has a perfect answer ready, so a followed redirect would show up as the
    // text "taken" and not as some other failure.
    elsewhere.setResponse(kGroqPath, jsonServiceReply(200, R"({"choices":[{"message":{"content":"taken"}}]})"));
    // HTTP clients commonly turn a POST into a GET on 302, while 307 and 308 keep the method and
    // the body; none of them may be followed.
    for (int status : { 302, 307, 308 }) {
        SCOPED_TRACE(status);
        server.setResponse(
            kGroqPath, { status, {}, "text/plain", { { "Location", elsewhere.url(kGroqPath).toEncoded() } } });
        const EnhancementRequests::Result result = groq(QStringLiteral("hello"), QStringLiteral("gsk-secret"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), AIEnhancementEngine::EnhancementError::Case::networkError);
    }
    // Checked after the loop, so it covers all three statuses. A failed result alone would not
    // prove that nothing was sent there.
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the key and the transcript went to another server";
}

TEST_F(EnhancementRequestsTest, AReplyFarLargerThanAnyRewriteIsRefusedUnread)
{
    // A rewrite of at most 4000 tokens is a few dozen kilobytes; a body of many megabytes is a
    // broken or hostile server, and holding it whole in memory could take the application down.
    const QByteArray padding(9 * 1024 * 1024, 'x');
    // The body is valid JSON with status 200 and a string in "enhanced", so its size, a little
    // over 9 MiB, is the one reason to refuse it.
    server.setResponse(kHostedPath, jsonServiceReply(200, R"({"enhanced":")" + padding + R"("})"));
    const EnhancementRequests::Result huge = hosted(QStringLiteral("hello"));
    ASSERT_FALSE(huge) << "a text of " << huge->size() << " characters came back";
    // The user gets the same message as for a malformed reply.
    EXPECT_EQ(huge.error().description(), kInvalidReplyText);

    // The counterpart: 200,000 characters are far more than a usual answer and must still arrive,
    // which keeps the limit from being set too low.
    server.setResponse(kHostedPath, jsonServiceReply(200, R"({"enhanced":")" + padding.left(200'000) + R"("})"));
    // The length is that of the prefix plus all 200,000 characters, so the text was not shortened
    // either.
    EXPECT_EQ(requestOutcome(hosted(QStringLiteral("hello"))).size(), QStringLiteral("text: ").size() + 200'000);
}

TEST_F(EnhancementRequestsTest, HostsComeFromTheUserDefaultsWhenTheyAreHttpAddresses)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    // Default options hold the public addresses, which are what a setting that can't be used falls
    // back to.
    const EnhancementRequests::Options publicHosts;

    struct Case
    {
        const char* name;
        QJsonValue value;
        QUrl expected;
    };
    const QList<Case> cases {
        { "https with a path", "https://llm.example.org/api", QUrl("https://llm.example.org/api") },
        { "http with a port", "http://10.0.0.5:8080", QUrl("http://10.0.0.5:8080") },
        { "http on this computer", "http://localhost:9000", QUrl("http://localhost:9000") },
        // The key and the transcript never travel in clear text to a server elsewhere.
        { "http to a public name", "http://llm.example.org", publicHosts.groqBaseURL },
        { "http to a public address", "http://8.8.8.8", publicHosts.groqBaseURL },
        { "another scheme", "ftp://llm.example.org", publicHosts.groqBaseURL },
        { "no host", "http://", publicHosts.groqBaseURL },
        { "relative", "/openai", publicHosts.groqBaseURL },
        { "not an address", "groq please", publicHosts.groqBaseURL },
        { "not a string", 42, publicHosts.groqBaseURL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round overwrites the same setting, so the cases don't affect one another.
        defaults.setValue(EnhancementRequests::groqBaseURLKey, c.value);
        const EnhancementRequests::Options hosts = EnhancementRequests::hostsFrom(defaults);
        EXPECT_EQ(hosts.groqBaseURL, c.expected);
        // The setting for one service must leave the other two at their defaults.
        EXPECT_EQ(hosts.hostedBaseURL, publicHosts.hostedBaseURL);
        EXPECT_EQ(hosts.geminiBaseURL, publicHosts.geminiBaseURL);
    }

    // A base address with a path of its own keeps it in front of the service's path.
    defaults.setString(EnhancementRequests::hostedBaseURLKey, server.url(QStringLiteral("/proxy/")).toString());
    const QString userID = settings.userID;
    // Takes the current settings as the starting point, so the user id and the other options
    // survive while the hosts are read from the store.
    settings = EnhancementRequests::hostsFrom(defaults, settings);
    EXPECT_EQ(settings.userID, userID) << "the other options are kept";
    // The base address ends in a slash and the service path starts with one, yet the request has
    // to arrive with a single slash between them.
    server.setResponse(QStringLiteral("/proxy") + kHostedPath, jsonServiceReply(200, R"({"enhanced":"ok"})"));
    // The reply is registered under the joined path, so the text comes back only if the client
    // built exactly that address.
    EXPECT_EQ(requestOutcome(hosted(QStringLiteral("hello"))), repliedText("ok"));
}

} // namespace
