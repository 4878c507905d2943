/*
 * Runs the Groq, xAI and Deepgram batch transcription services against a local HTTP server and
 * checks both what they send and what they make of the replies. The fixture builds a service on
 * first use, so a test sets its time limits first, then scripts a response for a path, awaits a
 * transcription and compares the recorded request and the outcome string. State that outlives a
 * call is covered too: the busy flag, whose reset is queued and needs settle(), and the last
 * error, which a later success leaves in place. A separate test reads the service addresses from
 * user defaults.
 */
#include "platform/UserDefaults.h"
#include "services/recognition/HttpDeepgramTranscriptionService.h"
#include "services/recognition/HttpGroqTranscriptionService.h"
#include "services/settings/AppSettings.h"
#include "support/Await.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using GroqError = GroqTranscriptionService::GroqError;
using DeepgramError = DeepgramTranscriptionService::DeepgramError;
using DeepgramModel = DeepgramTranscriptionService::DeepgramModel;

const QString kGroqPath = QStringLiteral("/openai/v1/audio/transcriptions");
const QString kXaiPath = QStringLiteral("/v1/stt");
const QString kDeepgramPath = QStringLiteral("/v1/listen");
// The length is given because the array holds zero bytes, at which a plain C string would end: 16
// bytes of letters and zeros, 2 control bytes, CR LF, two dashes and 0xFF make 23. CR LF and two
// dashes resemble the start of a multipart boundary, and 0xFF is not valid UTF-8, so handling the
// audio as text would show up in the body comparison.
const QByteArray kAudio = QByteArray("RIFF\0\0\0\0WAVEdata\x01\x02\r\n--\xff", 23);

LocalHttpServer::Response reply(int status, const QByteArray& body)
{
    return { status, body, "application/json", {} };
}

// Flattens success and failure into one string, so a single comparison covers both. The prefix
// keeps a transcript apart from an error description with the same wording.
QString outcome(const Expected<QString, GroqError>& result)
{
    return result ? QStringLiteral("text: ") + *result : result.error().description();
}

QString outcome(const Expected<DeepgramResponse, DeepgramError>& result)
{
    return result ? QStringLiteral("transcript: ") + result->transcript() : result.error().description();
}

// Lets the queued reset of the busy flag run.
void settle()
{
    // One pass may run handlers that post further events; the second pass gives those a turn as
    // well.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Members are destroyed in reverse order, so the services, declared last, go before the network
// manager, the server and the environment they were built on. Keep them at the end.
class CloudBatchTest : public testing::Test
{
protected:
    HttpGroqTranscriptionService& groq()
    {
        // The options are read once, on the first call. A test that changes groqTimeoutMs or
        // deadlineMs must do so before anything calls groq(), and connecting to a signal counts as
        // a call; a later change has no effect.
        if (!m_groq)
            m_groq = std::make_unique<HttpGroqTranscriptionService>(network, AppSettings::shared(),
                HttpGroqTranscriptionService::Options {
                    server.url(QString()), server.url(QStringLiteral("/x")), groqTimeoutMs, deadlineMs });
        return *m_groq;
    }
    HttpDeepgramTranscriptionService& deepgram()
    {
        if (!m_deepgram)
            m_deepgram = std::make_unique<HttpDeepgramTranscriptionService>(
                network, HttpDeepgramTranscriptionService::Options { server.url(QString()), 300'000, deadlineMs });
        return *m_deepgram;
    }
    Expected<QString, GroqError> transcribeGroq(
        const QByteArray& audio, std::optional<QString> language, const QString& key)
    {
        return await(groq().transcribe(audio, std::move(language), key));
    }
    Expected<DeepgramResponse, DeepgramError> transcribeDeepgram(const QByteArray& audio,
        std::optional<QString> language, const QString& key, bool diarize = false, bool punctuate = true,
        DeepgramModel model = DeepgramModel::nova2)
    {
        // The service takes punctuate before diarize, while this helper takes diarize first. Both
        // are plain bools, so the compiler would accept them swapped.
        return await(deepgram().transcribe(audio, model, std::move(language), punctuate, diarize, key));
    }

    TestEnvironment env;
    LocalHttpServer server;
    QNetworkAccessManager network;
    // The defaults, five minutes of silence and ten minutes in total, are far longer than a local
    // exchange takes, so neither limit ends a request unless a test lowers it.
    int groqTimeoutMs = 300'000;
    qint64 deadlineMs = 600'000;

private:
    std::unique_ptr<HttpGroqTranscriptionService> m_groq;
    std::unique_ptr<HttpDeepgramTranscriptionService> m_deepgram;
};

TEST_F(CloudBatchTest, GroqUploadsTheRecordingAsTheDocumentedForm)
{
    // In a raw string the \n stays a JSON escape, so the line break appears only after decoding.
    // The expected "Hello there." shows that the decoded text is trimmed at both ends.
    server.setResponse(kGroqPath, reply(200, R"({"text":"  Hello there.\n"})"));
    AppSettings::shared().setTranslateToEnglish(true);

    // The key carries surrounding white space and a line break on purpose: they are trimmed away
    // before the header is formed, which is why the header below reads "Bearer gsk_secret".
    EXPECT_EQ(
        outcome(transcribeGroq(kAudio, QStringLiteral("de"), QStringLiteral("  gsk_secret \n"))), "text: Hello there.");

    ASSERT_EQ(server.requests().size(), 1);
    const LocalHttpServer::Request& request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kGroqPath);
    EXPECT_EQ(request.headers.value("authorization"), "Bearer gsk_secret");
    EXPECT_EQ(request.headers.value("accept"), "application/json");
    const QByteArray contentType = request.headers.value("content-type");
    // The boundary is an upper-case UUID without braces, in groups of 8, 4, 4, 4 and 12 hex
    // digits. It differs from request to request, so the test can only check its form and then
    // reuse the value received.
    const QRegularExpression boundaryForm(
        QStringLiteral("^multipart/form-data; boundary=[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(boundaryForm.match(QString::fromLatin1(contentType)).hasMatch()) << contentType.constData();

    // The body to the byte: every line ends with CR LF and the recording goes in unchanged.
    const QByteArray boundary = contentType.mid(contentType.indexOf('=') + 1);
    const auto field = [&](const QByteArray& name, const QByteArray& value) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    // The order of the parts is fixed by this comparison: model, language, task, response_format,
    // temperature and the file last. The closing boundary has two more dashes at its end.
    const QByteArray expected = field("model", "whisper-large-v3-turbo") + field("language", "de")
        + field("task", "translate") + field("response_format", "json") + field("temperature", "0") + "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\nContent-Type: audio/wav\r\n\r\n"
        + kAudio + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(request.body, expected);
}

TEST_F(CloudBatchTest, TheKeyChoosesTheProviderAndTheSettingsChooseTheParts)
{
    server.setResponse(kGroqPath, reply(200, R"({"text":"groq"})"));
    server.setResponse(QStringLiteral("/x") + kXaiPath, reply(200, R"({"text":"grok"})"));
    // Each case gives the key and the settings and names the path and the parts that must follow
    // from them. The two paths answer with different texts, so the returned text confirms the
    // route as well.
    struct Case
    {
        QString key;
        std::optional<QString> language;
        bool translate;
        QString path;
        QList<QByteArray> parts;
        QString text;
    };
    // Only the xai- prefix leads to xAI; a key with an unknown prefix goes to Groq. The language
    // and task parts appear only when a language is given or translation is on, and the other
    // parts keep their places around them.
    const QList<Case> cases {
        { "gsk_1", std::nullopt, false, kGroqPath, { "model", "response_format", "temperature", "file" }, "groq" },
        { "gsk_1", "fr", false, kGroqPath, { "model", "language", "response_format", "temperature", "file" }, "groq" },
        { "any-other-key", std::nullopt, true, kGroqPath, { "model", "task", "response_format", "temperature", "file" },
            "groq" },
        // xAI takes the file alone: no model, language or translation request.
        { "xai-1", "fr", true, "/x" + kXaiPath, { "file" }, "grok" },
    };
    for (const Case& c : cases) {
        // The setting is changed after the service may already have been built, so it has to be
        // read anew for each request rather than at construction.
        AppSettings::shared().setTranslateToEnglish(c.translate);
        // The server keeps requests from earlier cases, so each case checks that exactly one was
        // added and then looks at the last.
        const qsizetype before = server.requests().size();
        EXPECT_EQ(outcome(transcribeGroq(kAudio, c.language, c.key)), "text: " + c.text) << c.key.toStdString();
        ASSERT_EQ(server.requests().size(), before + 1);
        const LocalHttpServer::Request& request = server.requests().last();
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.headers.value("authorization"), "Bearer " + c.key.toUtf8());
        const auto parts = LocalHttpServer::formParts(request);
        ASSERT_TRUE(parts) << request.body.constData();
        QList<QByteArray> names;
        for (const LocalHttpServer::FormPart& part : *parts)
            names << part.headerLines.front().split('"').value(1);
        EXPECT_EQ(names, c.parts) << c.key.toStdString();
        EXPECT_EQ(parts->last().value, kAudio);
    }
}

TEST_F(CloudBatchTest, GroqRefusesBadInputBeforeTheNetworkWithoutTouchingItsState)
{
    // This text itself contains gsk_ and xai-, so the check for a leaked key further down searches
    // for gsk_a and xai-a, which only the test keys contain.
    const QString noKey = QStringLiteral(
        "No cloud transcription API key is configured. Add a Groq (gsk_…) or xAI Grok (xai-…) key in Settings.");
    const auto refused = [](const QString& provider) {
        return "The " + provider
            + " API key was refused: it holds a line break, a tab or another invisible character, so it was not "
              "sent. Enter the key again in Settings.";
    };
    int busyChanges = 0;
    // The connection has no context object and lasts as long as the service, which outlives this
    // test's locals. The settle() calls below drain queued changes while busyChanges still exists.
    QObject::connect(&groq(), &GroqTranscriptionService::isTranscribingChanged, [&] { ++busyChanges; });
    struct Case
    {
        QByteArray audio;
        QString key;
        QString expected;
    };
    // The cases fix the order of the checks: first the key, missing or unsendable, and then the
    // audio. Empty audio with no key therefore reports the key. White space is trimmed first, so "
    // \n\t" counts as missing, while a break inside the key survives trimming and is refused.
    const QList<Case> cases {
        { kAudio, QStringLiteral(" \n\t"), noKey },
        // A key that is there but would end the header line early and add one of its own is never
        // sent, and the user is told why rather than that there is none.
        { kAudio, QStringLiteral("gsk_a\r\nX-Injected: 1"), refused("Groq") },
        { kAudio, QStringLiteral("gsk_a\nb"), refused("Groq") },
        { kAudio, QStringLiteral("gsk_a\tb"), refused("Groq") },
        { kAudio, QStringLiteral("gsk_a") + QChar(0) + QStringLiteral("b"), refused("Groq") },
        { kAudio, QStringLiteral("xai-a\nb"), refused("xAI Grok") },
        // The refusal comes first: a key that cannot be sent is worth fixing whatever the recording.
        { QByteArray(), QStringLiteral("gsk_a\nb"), refused("Groq") },
        { QByteArray(), QStringLiteral("gsk_a"), QStringLiteral("Invalid audio data for transcription.") },
        { QByteArray(), QString(), noKey },
    };
    for (const Case& c : cases) {
        const QString said = outcome(transcribeGroq(c.audio, std::nullopt, c.key));
        EXPECT_EQ(said, c.expected) << c.key.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("gsk_a")) || said.contains(QStringLiteral("xai-a")));
    }
    // A busy change could still be queued at this point; without these passes the count of zero
    // would prove nothing.
    settle();
    EXPECT_EQ(busyChanges, 0);

    // A recording over the limit is refused too, but only after the service became busy.
    const QByteArray oversized(HttpGroqTranscriptionService::maximumAudioBytes + 1, 'a');
    EXPECT_EQ(outcome(transcribeGroq(oversized, std::nullopt, QStringLiteral("gsk_a"))),
        "Recording too large for Groq (25165825 bytes). Try a shorter recording or use a different transcription "
        "engine.");
    EXPECT_EQ(outcome(transcribeGroq(oversized, std::nullopt, QStringLiteral("xai-a"))),
        "Recording too large for xAI Grok (25165825 bytes). Try a shorter recording or use a different "
        "transcription engine.");
    settle();
    EXPECT_GT(busyChanges, 0);
    EXPECT_TRUE(server.requests().isEmpty());
    // Refusals made before sending are returned to the caller but not stored as the last error,
    // even the size refusal that comes after the busy flag was set.
    EXPECT_FALSE(groq().lastError());
    EXPECT_FALSE(groq().isTranscribing());
}

// Together with the oversized case above this pins the boundary: 25165824 bytes pass and 25165825
// do not. The limit applies to the recording alone, not to the form around it.
TEST_F(CloudBatchTest, ARecordingOfExactlyTheLimitIsUploaded)
{
    server.setResponse(kGroqPath, reply(200, R"({"text":"long"})"));
    const QByteArray audio(HttpGroqTranscriptionService::maximumAudioBytes, 'a');
    EXPECT_EQ(outcome(transcribeGroq(audio, std::nullopt, QStringLiteral("gsk_a"))), "text: long");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(LocalHttpServer::formParts(server.requests().front())->last().value.size(), audio.size());
}

TEST_F(CloudBatchTest, GroqRepliesMapToTheirMessagesAndBecomeTheLastError)
{
    struct Case
    {
        QString key;
        int status;
        QByteArray body;
        QString expected;
    };
    // The error cases show where the message is looked for: error.message, error as a plain
    // string, message, then detail. A body that is not JSON is used as trimmed text, JSON without
    // any of these is quoted as it came, and an empty body leaves only the HTTP status.
    const QList<Case> cases {
        { "gsk_a", 200, R"({"text":" \n "})", "Groq returned an empty transcript, so nothing was saved to history." },
        { "xai-a", 200, R"({"text":""})", "xAI Grok returned an empty transcript, so nothing was saved to history." },
        { "gsk_a", 200, "not json", "Failed to decode response: " },
        { "gsk_a", 200, R"({"transcript":"x"})", R"(Failed to decode response: No value for the key "text".)" },
        { "gsk_a", 200, R"({"text":7})", R"(Failed to decode response: The value of "text" is not text.)" },
        { "gsk_a", 401,
            R"({"error":{"message":"Invalid API Key","type":"invalid_request_error","code":"invalid_api_key"}})",
            "Groq API error: Invalid API Key" },
        // A numeric code breaks the documented error shape; the message is still found.
        { "gsk_a", 400, R"({"error":{"message":"bad file","code":400}})", "Groq API error: bad file" },
        { "gsk_a", 429, R"({"error":"slow down"})", "Groq API error: slow down" },
        { "gsk_a", 404, R"({"message":"no such model"})", "Groq API error: no such model" },
        { "gsk_a", 422, R"({"detail":"unprocessable"})", "Groq API error: unprocessable" },
        { "gsk_a", 503, "  Service Unavailable \n", "Groq API error: Service Unavailable" },
        { "xai-a", 500, "", "xAI Grok API error: HTTP 500" },
        { "xai-a", 502, R"({"error":{"code":"x"}})", R"(xAI Grok API error: {"error":{"code":"x"}})" },
    };
    for (const Case& c : cases) {
        // Both paths get the same reply, so only the key decides which provider name appears in
        // the message.
        server.setResponse(kGroqPath, reply(c.status, c.body));
        server.setResponse(QStringLiteral("/x") + kXaiPath, reply(c.status, c.body));
        const auto result = transcribeGroq(kAudio, std::nullopt, c.key);
        ASSERT_FALSE(result) << c.body.constData();
        // Only the beginning is compared, because for "not json" the rest of the message is the
        // detail of the decoding failure, which the table leaves open.
        EXPECT_TRUE(result.error().description().startsWith(c.expected))
            << result.error().description().toStdString() << " / " << c.body.constData();
        ASSERT_TRUE(groq().lastError());
        EXPECT_EQ(*groq().lastError(), result.error());
    }
    settle();
    EXPECT_FALSE(groq().isTranscribing());
}

TEST_F(CloudBatchTest, GroqTransportFailuresAreNetworkErrorsThatASuccessDoesNotClear)
{
    // Must come before the first use of groq(), which copies the value into the service's options.
    groqTimeoutMs = 200;
    LocalHttpServer::Response hung;
    hung.neverAnswer = true;
    server.setResponse(kGroqPath, hung);
    EXPECT_EQ(outcome(transcribeGroq(kAudio, std::nullopt, QStringLiteral("gsk_a"))),
        "Network error: The request timed out.");
    LocalHttpServer::Response hangUp;
    hangUp.closeWithoutAnswer = true;
    server.setResponse(kGroqPath, hangUp);
    const auto dropped = transcribeGroq(kAudio, std::nullopt, QStringLiteral("gsk_a"));
    ASSERT_FALSE(dropped);
    // Only the kind is checked for a dropped connection. The time-out above has a fixed wording,
    // whereas this test leaves the text of a broken connection open.
    EXPECT_EQ(dropped.error().kind(), GroqError::Case::networkError);
    EXPECT_EQ(*groq().lastError(), dropped.error());

    server.setResponse(kGroqPath, reply(200, R"({"text":"fine"})"));
    EXPECT_EQ(outcome(transcribeGroq(kAudio, std::nullopt, QStringLiteral("gsk_a"))), "text: fine");
    // The last error is still the dropped connection: it replaced the earlier time-out, and the
    // success in between did not clear it.
    EXPECT_EQ(*groq().lastError(), dropped.error());
}

// A server that answers a byte now and then is never silent long enough for the stall limit; the
// limit on the whole request still ends it, for either service.
TEST_F(CloudBatchTest, AnAnswerThatTricklesInFailsAtTheWholeRequestDeadline)
{
    deadlineMs = 500;
    // 600 bytes at 20 bytes per second would take 30 s, so the answer is far from complete when
    // the deadline of 500 ms passes. The stall limit stays at 300 s and cannot be what ends the
    // request.
    LocalHttpServer::Response trickle = reply(200, QByteArray(600, ' '));
    trickle.bytesPerSecond = 20;
    server.setResponse(kGroqPath, trickle);
    server.setResponse(kDeepgramPath, trickle);
    EXPECT_EQ(outcome(transcribeGroq(kAudio, std::nullopt, QStringLiteral("gsk_a"))),
        "Network error: The server did not finish answering within 0.5 s.");
    const auto deepgramResult = transcribeDeepgram(kAudio, std::nullopt, QStringLiteral("dg"));
    ASSERT_FALSE(deepgramResult);
    EXPECT_EQ(deepgramResult.error().kind(), DeepgramError::Case::networkError);
    EXPECT_TRUE(deepgramResult.error().description().contains("The server did not finish answering within 0.5 s."))
        << deepgramResult.error().description().toStdString();
}

// A gateway's error page of megabytes, or an error message as long, becomes a short line of text.
TEST_F(CloudBatchTest, AHugeErrorBodyBecomesAShortPlainExcerpt)
{
    const QByteArray page
        = "<!DOCTYPE html><html><head><title>502 Bad Gateway</title><style>body { color: red; }</style>"
          "<script>var x = '<b>not text</b>';</script></head><body><h1>Bad   Gateway</h1>\n<p>"
        + QByteArray("The upstream server failed. ").repeated(150'000) + "</p></body></html>";
    // The sentence has 28 characters, so 150,000 copies make 4,200,000 bytes, just over the
    // 4,194,304 of 4 MiB. Shortening the sentence or the count would fail here.
    ASSERT_GT(page.size(), 4 * 1024 * 1024);
    const QByteArray longMessage = R"({"error":{"message":")" + QByteArray("Too long. ").repeated(100'000) + R"("}})";
    for (const QByteArray& body : { page, longMessage }) {
        server.setResponse(kGroqPath, reply(502, body));
        const auto result = transcribeGroq(kAudio, std::nullopt, QStringLiteral("gsk_a"));
        ASSERT_FALSE(result);
        const QString text = result.error().description();
        // The 400 characters include the prefix "Groq API error: ". The final character must be an
        // ellipsis, U+2026, which tells the reader that text was cut.
        EXPECT_LE(text.size(), 400) << text.left(500).toStdString();
        EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
        EXPECT_FALSE(text.contains(u'<')) << text.toStdString();
        if (body == page) {
            EXPECT_TRUE(text.startsWith("Groq API error: 502 Bad Gateway Bad Gateway The upstream server failed. The"))
                << text.toStdString();
        }
    }
}

TEST_F(CloudBatchTest, GroqIsBusyOnlyWhileARequestRuns)
{
    server.setResponse(kGroqPath, reply(200, R"({"text":"fine"})"));
    QList<bool> seen;
    QObject::connect(
        &groq(), &GroqTranscriptionService::isTranscribingChanged, [&] { seen << groq().isTranscribing(); });
    const auto result = transcribeGroq(kAudio, std::nullopt, QStringLiteral("gsk_a"));
    // The change back to false is queued and may come after the result. Without this the list
    // could hold only true.
    settle();
    EXPECT_TRUE(result);
    EXPECT_EQ(seen, (QList<bool> { true, false }));
}

TEST_F(CloudBatchTest, DeepgramSendsTheRecordingWithTheQueryInItsOrder)
{
    // The reply carries an unknown key, extra, which must not disturb decoding, and a second word
    // without confidence or speaker, which must come back as absent rather than as zero.
    const QByteArray body = R"({"metadata":{"request_id":"r1","duration":1.5,"channels":1,"extra":true},
        "results":{"channels":[{"alternatives":[{"transcript":" Hello world. ","confidence":0.9,
        "words":[{"word":"hello","start":0.1,"end":0.4,"confidence":0.95,"speaker":0},
                 {"word":"world","start":0.5,"end":0.9}]}]}]}})";
    server.setResponse(kDeepgramPath, reply(200, body));
    struct Case
    {
        std::optional<QString> language;
        bool diarize;
        bool punctuate;
        DeepgramModel model;
        QString query;
    };
    // The query order is model, punctuate, language, diarize, smart_format. punctuate is written
    // out even when false, whereas language and diarize are left out when not wanted.
    const QList<Case> cases {
        { QStringLiteral("de"), false, true, DeepgramModel::nova2,
            "model=nova-2&punctuate=true&language=de&smart_format=true" },
        { std::nullopt, false, true, DeepgramModel::nova2, "model=nova-2&punctuate=true&smart_format=true" },
        { QStringLiteral("en"), true, false, DeepgramModel::nova2Medical,
            "model=nova-2-medical&punctuate=false&language=en&diarize=true&smart_format=true" },
        { std::nullopt, true, true, DeepgramModel::whisperCloud,
            "model=whisper-cloud&punctuate=true&diarize=true&smart_format=true" },
        { std::nullopt, false, true, DeepgramModel::nova2Phonecall,
            "model=nova-2-phonecall&punctuate=true&smart_format=true" },
    };
    for (const Case& c : cases) {
        const auto result
            = transcribeDeepgram(kAudio, c.language, QStringLiteral(" dg-key "), c.diarize, c.punctuate, c.model);
        // The transcript comes back as sent, untrimmed.
        EXPECT_EQ(outcome(result), "transcript:  Hello world. ");
        const LocalHttpServer::Request& request = server.requests().last();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, kDeepgramPath + "?" + c.query);
        EXPECT_EQ(request.headers.value("authorization"), "Token dg-key");
        EXPECT_EQ(request.headers.value("content-type"), "audio/wav");
        // Unlike the Groq upload there is no form around the audio: the request body is the
        // recording itself, and the options travel in the query.
        EXPECT_EQ(request.body, kAudio);
    }
    const auto result = transcribeDeepgram(kAudio, std::nullopt, QStringLiteral("k"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->metadata->request_id, QStringLiteral("r1"));
    EXPECT_EQ(result->metadata->channels, 1);
    const QList<DeepgramWord> words = *result->results.channels[0].alternatives[0].words;
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[0], (DeepgramWord { "hello", 0.1, 0.4, 0.95, 0 }));
    EXPECT_EQ(words[1], (DeepgramWord { "world", 0.5, 0.9, std::nullopt, std::nullopt }));
}

TEST_F(CloudBatchTest, DeepgramRefusesBadInputBeforeTheNetwork)
{
    const QString noKey = QStringLiteral("Deepgram API key is not configured. Please add your API key in Settings.");
    EXPECT_EQ(outcome(transcribeDeepgram(kAudio, std::nullopt, QString())), noKey);
    // White space alone is no key; a key with a line break would forge headers, and is refused as such.
    EXPECT_EQ(outcome(transcribeDeepgram(kAudio, std::nullopt, QStringLiteral("   "))), noKey);
    EXPECT_EQ(outcome(transcribeDeepgram(kAudio, std::nullopt, QStringLiteral("dg\nHost: elsewhere"))),
        "The Deepgram API key was refused: it holds a line break, a tab or another invisible character, so it was "
        "not sent. Enter the key again in Settings.");
    EXPECT_EQ(outcome(transcribeDeepgram(QByteArray(), std::nullopt, QStringLiteral("dg"))),
        "Invalid audio data for transcription.");
    // Any queued change of the busy flag gets its turn first, so the checks below see the settled
    // state.
    settle();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(deepgram().lastError());
    EXPECT_FALSE(deepgram().isTranscribing());
}

TEST_F(CloudBatchTest, DeepgramRepliesMapToTheirMessages)
{
    struct Case
    {
        int status;
        QByteArray body;
        QString expected;
    };
    // An empty list of channels or alternatives is a success, while a missing or mistyped field is
    // a decoding failure that names its full path. In error replies, a JSON object without err_msg
    // gives "Unknown error", and a body that does not decode, such as plain text or a numeric
    // err_msg, gives the HTTP status.
    const QList<Case> cases {
        { 200, R"({"results":{"channels":[]}})", "transcript: " },
        { 200, R"({"results":{"channels":[{"alternatives":[]}]}})", "transcript: " },
        { 200, R"({"metadata":{}})", R"(Failed to decode response: No value for the key "results".)" },
        { 200, R"({"results":{"channels":[{"alternatives":[{"confidence":1}]}]}})",
            R"(Failed to decode response: No value for the key "results.channels[0].alternatives[0].transcript".)" },
        { 200,
            R"({"results":{"channels":[{"alternatives":[{"transcript":"a","words":[{"word":"a","start":"0","end":1}]}]}]}})",
            R"(Failed to decode response: The value of "results.channels[0].alternatives[0].words[0].start" is not a number.)" },
        { 200, R"({"metadata":{"channels":1.5},"results":{"channels":[]}})",
            R"(Failed to decode response: The value of "metadata.channels" is not an integer.)" },
        { 200, "<html>", "Failed to decode response: The reply is not valid JSON" },
        { 400, R"({"err_code":"Bad Request","err_msg":"Unsupported language"})",
            "Deepgram API error (400): Unsupported language" },
        { 401, "{}", "Deepgram API error (401): Unknown error" },
        { 401, R"({"category":"INVALID_AUTH"})", "Deepgram API error (401): Unknown error" },
        { 502, "Bad Gateway", "Deepgram API error (502): HTTP 502" },
        { 403, R"({"err_msg":5})", "Deepgram API error (403): HTTP 403" },
        // Only 200 is a success; a 201 carrying a whole result is still an error reply.
        { 201, R"({"results":{"channels":[]}})", "Deepgram API error (201): Unknown error" },
    };
    for (const Case& c : cases) {
        server.setResponse(kDeepgramPath, reply(c.status, c.body));
        const auto result = transcribeDeepgram(kAudio, std::nullopt, QStringLiteral("dg"));
        EXPECT_TRUE(outcome(result).startsWith(c.expected)) << outcome(result).toStdString();
        if (!result) {
            EXPECT_EQ(*deepgram().lastError(), result.error());
            // Decoding failures are errors too, but they arrive with status 200 and another kind,
            // so the status code is compared only for API errors.
            if (result.error().kind() == DeepgramError::Case::apiError) {
                EXPECT_EQ(result.error().statusCode(), c.status);
            }
        }
    }
}

TEST_F(CloudBatchTest, DeepgramKeepsItsLastErrorAcrossASuccess)
{
    server.setResponse(kDeepgramPath, reply(500, "{}"));
    const auto failed = transcribeDeepgram(kAudio, std::nullopt, QStringLiteral("dg"));
    ASSERT_FALSE(failed);
    server.setResponse(kDeepgramPath, reply(200, R"({"results":{"channels":[]}})"));
    // The failed request's reset of the busy flag may still be queued. It has to run before the
    // connection below, or the list would begin with an extra false.
    settle();
    QList<bool> busy;
    QObject::connect(&deepgram(), &DeepgramTranscriptionService::isTranscribingChanged,
        [&] { busy << deepgram().isTranscribing(); });
    EXPECT_TRUE(transcribeDeepgram(kAudio, std::nullopt, QStringLiteral("dg")));
    settle();
    EXPECT_EQ(busy, (QList<bool> { true, false }));
    EXPECT_EQ(*deepgram().lastError(), failed.error());

    // No server at all: a network error, which becomes the last error.
    HttpDeepgramTranscriptionService unreachable(network, { LocalHttpServer::unreachableUrl(QString()), 300'000 });
    const auto refused
        = await(unreachable.transcribe(kAudio, DeepgramModel::nova2, std::nullopt, true, false, QStringLiteral("dg")));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().description().startsWith("Network error: "));
    EXPECT_EQ(*unreachable.lastError(), refused.error());
}

TEST(CloudHostsTest, HostsComeFromUserDefaultsWhenUsable)
{
    // Must exist before the defaults are read: the first three checks rely on none of the address
    // keys being set.
    TestEnvironment env;
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(HttpGroqTranscriptionService::hostsFrom(defaults).groqBaseURL, QUrl("https://api.groq.com"));
    EXPECT_EQ(HttpGroqTranscriptionService::hostsFrom(defaults).xaiBaseURL, QUrl("https://api.x.ai"));
    EXPECT_EQ(HttpDeepgramTranscriptionService::hostsFrom(defaults).baseURL, QUrl("https://api.deepgram.com"));

    defaults.setString(HttpGroqTranscriptionService::groqBaseURLKey, QStringLiteral("https://groq.example.org/proxy"));
    defaults.setString(HttpGroqTranscriptionService::xaiBaseURLKey, QStringLiteral("http://192.168.1.20:8080"));
    // Plain HTTP to a server elsewhere would carry the key in clear text: the public host stays.
    defaults.setString(HttpDeepgramTranscriptionService::baseURLKey, QStringLiteral("http://deepgram.example.org"));
    EXPECT_EQ(HttpGroqTranscriptionService::hostsFrom(defaults).groqBaseURL, QUrl("https://groq.example.org/proxy"));
    EXPECT_EQ(HttpGroqTranscriptionService::hostsFrom(defaults).xaiBaseURL, QUrl("http://192.168.1.20:8080"));
    EXPECT_EQ(HttpDeepgramTranscriptionService::hostsFrom(defaults).baseURL, QUrl("https://api.deepgram.com"));
}

} // namespace
