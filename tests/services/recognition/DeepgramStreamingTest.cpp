/*
 * Drives the live Deepgram streaming service against a local WebSocket server, from opening a
 * session through audio and partial results to the final text. Coroutines read the partials and
 * wait for the finish in the background, while the test pumps the event loop and moves a manual
 * clock, so long time limits pass without real waiting. A normal finish sends the end of audio,
 * waits a fixed time for closing results and joins the final ones. Much of the rest covers what a
 * lost connection, an oversized message or a cancel does to that path.
 */
#include "platform/AudioFile.h"
#include "services/recognition/DeepgramStreamingService.h"
#include "support/AudioFixtures.h"
#include "support/Await.h"
#include "support/LocalHttpServer.h"
#include "support/LocalLiveTranscriptionServer.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QUrlQuery>
#include <QWebSocket>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Options = DeepgramStreamingService::Options;

const QString kCloseStream = QStringLiteral(R"({"type":"CloseStream"})");
// Compared as text, so the order of the parameters matters. The language, when there is one, is
// appended after all of these.
const QString kQuery = QStringLiteral("model=nova-3&encoding=linear16&sample_rate=16000&channels=1&punctuate=true&"
                                      "interim_results=true&endpointing=300&smart_format=true");
const QString kNotStarted = QStringLiteral("Deepgram streaming has not started.");
const QString kInvalid = QStringLiteral("Deepgram streaming requires 16 kHz mono audio and an API key.");
const QString kDegraded = QStringLiteral("Deepgram streaming error: connection degraded after reconnect attempts");

CloudStreamingConfig config(
    QString key = QStringLiteral("dg-key"), std::optional<QString> language = std::nullopt, double rate = 16000)
{
    return { std::move(key), QStringLiteral("nova-3"), std::move(language), rate };
}

// Everything a stream delivers, read in the background until it ends.
struct StreamReader
{
    QList<CloudPartial> partials;
    bool ended = false;

    QStringList texts() const
    {
        QStringList list;
        for (const CloudPartial& partial : partials)
            list << partial.text + (partial.isFinal ? QStringLiteral(" [final]") : QString());
        return list;
    }
};

// The stream is taken by value, so the coroutine holds its own share of it across every wait. The
// loop ends when next() yields no value, and only then is ended set.
QCoro::Task<> readStream(std::shared_ptr<CloudPartialStream> stream, StreamReader* reader)
{
    while (std::optional<CloudPartial> partial = co_await stream->next())
        reader->partials << *partial;
    reader->ended = true;
}

// Writes the answer into the caller's optional, so a test can see whether finish has returned yet.
// QCoro tasks start running at once, so an answer that needs no waiting is there as soon as this
// call returns.
QCoro::Task<> finishInto(DeepgramStreamingService* service, std::optional<Expected<QString>>* result)
{
    *result = co_await service->finish();
}

QString outcome(const Expected<QString>& result)
{
    return result ? QStringLiteral("text: ") + *result : result.error().message;
}

QString outcome(const Expected<void>& result)
{
    return result ? QStringLiteral("started") : result.error().message;
}

// Runs a few rounds of events without waiting for a condition. It suits checks that something has
// not happened, for which waitUntil has nothing to wait for.
void spin(int times = 5)
{
    for (int i = 0; i < times; ++i)
        QCoreApplication::processEvents();
}

class DeepgramStreamingTest : public testing::Test
{
protected:
    DeepgramStreamingService& service()
    {
        // Built on first use from baseURL as it is then, so a test that wants another server
        // changes baseURL first. The 60,000 ms limit for opening and the closing wait of 900 ms
        // both run on the manual clock.
        if (!m_service)
            m_service = std::make_unique<DeepgramStreamingService>(Options { baseURL, 60'000, 900 }, env.clock());
        return *m_service;
    }
    // Starts a session and waits until the server holds its connection.
    void startConnected(const CloudStreamingConfig& configuration = config())
    {
        // Connections of earlier sessions stay in the list, so the wait is for one more than
        // before. start() itself answers before the connection is up. A failed ASSERT here leaves
        // only this helper, not the test that called it.
        const size_t before = server.connections().size();
        ASSERT_EQ(outcome(await(service().start(configuration))), "started");
        ASSERT_TRUE(waitUntil([&] { return server.connections().size() > before; }));
    }
    // Finishes the session: the end of audio reaches the server, the closing wait runs on the manual
    // clock, and the result is returned.
    Expected<QString> finishAfterClosingWait(int connection = 0)
    {
        std::optional<Expected<QString>> result;
        QCoro::Task<> finishing = finishInto(&service(), &result);
        // A finish that is refused at once, for instance because no session runs, has already
        // filled the result. Waiting for the end of audio would then be pointless.
        if (result)
            return *result;
        EXPECT_TRUE(waitUntil([&] { return server.connection(connection).textMessages.contains(kCloseStream); }));
        // Lets the service handle what the server sent back and get into its closing wait before
        // the clock moves.
        spin();
        // 899 ms must not be enough and one more must be, which pins the wait to exactly 900 ms.
        // EXPECT is used throughout because ASSERT cannot leave a function that returns a value.
        env.clock().advance(899);
        spin();
        EXPECT_FALSE(result) << "finish returned before the closing wait was over";
        env.clock().advance(1);
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return *result;
    }

    TestEnvironment env;
    LocalLiveTranscriptionServer server;
    // Initialised from server, so it has to be declared after it. The service comes last of all
    // and is therefore destroyed before the server and the clock it uses.
    QUrl baseURL = server.baseUrl();

private:
    std::unique_ptr<DeepgramStreamingService> m_service;
};

TEST_F(DeepgramStreamingTest, AFileFedTakeStreamsItsAudioAndReturnsTheFinalText)
{
    const QString speech = env.path(QStringLiteral("take.wav"));
    ASSERT_TRUE(AudioFixtures::makeSpeech(
        speech, QStringLiteral("please send the quarterly report"), 16000, 1, QStringLiteral("float")));
    const std::unique_ptr<AudioFileReader> file = AudioFileReader::open(speech);
    ASSERT_TRUE(file);
    std::vector<std::vector<float>> blocks;
    // Reads blocks of up to 1024 frames until a read gives none. Only the first channel is kept,
    // which is the whole sound because the file was made with one.
    for (AudioBuffer buffer; file->read(buffer, 1024) > 0;)
        blocks.push_back(buffer.channels.front());
    // Enough blocks for both halves below to carry real audio, one before and one after the
    // connection opens.
    ASSERT_GT(blocks.size(), 10u);

    const QDateTime takeTime = env.clock().now();
    ASSERT_EQ(outcome(await(service().start(config(QStringLiteral(" dg-key\n"), QStringLiteral("en"))))), "started");
    StreamReader reader;
    QCoro::Task<> reading = readStream(service().interim(), &reader);
    // The first blocks leave while the connection is still opening; they wait for it, in order.
    const size_t half = blocks.size() / 2;
    for (size_t i = 0; i < half; ++i)
        await(service().send(blocks[i]));
    // An empty block must produce no message. The exact count of frames below, and the total at
    // the end, would be one too high if it did.
    await(service().send({}));
    ASSERT_TRUE(waitUntil([&] { return server.connections().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return server.connection(0).audioFrames.size() == static_cast<qsizetype>(half); }));

    // A result without a final flag counts as interim. The next one comes with surrounding white
    // space, which the partial no longer has.
    server.sendResult(0, QStringLiteral("please send"), std::nullopt);
    server.sendResult(0, QStringLiteral("  please send the\n"), true);
    ASSERT_TRUE(waitUntil([&] { return reader.partials.size() == 2; }));
    for (size_t i = half; i < blocks.size(); ++i)
        await(service().send(blocks[i]));
    server.sendResult(0, QStringLiteral("quarterly"), false);
    // Set before finishing, because the server sends these in answer to the end of audio. The
    // metadata message carries no text and must not become a partial.
    server.closingMessages = { R"({"type":"Metadata","request_id":"1"})",
        LocalLiveTranscriptionServer::resultMessage(QStringLiteral("quarterly report"), true) };

    // Final results are joined with a space: "please send the" and "quarterly report". The interim
    // "quarterly" is dropped because a final result exists.
    EXPECT_EQ(outcome(finishAfterClosingWait()), "text: please send the quarterly report");
    EXPECT_TRUE(reader.ended);
    EXPECT_EQ(reader.texts(),
        QStringList({ "please send", "please send the [final]", "quarterly", "quarterly report [final]" }));
    for (const CloudPartial& partial : reader.partials)
        EXPECT_EQ(partial.receivedAt, takeTime);

    const LocalLiveTranscriptionServer::Connection& connection = server.connection(0);
    EXPECT_EQ(connection.requestUrl.path(), "/v1/listen");
    EXPECT_EQ(connection.requestUrl.query(), kQuery + "&language=en");
    EXPECT_EQ(connection.authorization, "Token dg-key");
    // One binary message per non-empty block, the samples as 16-bit integers, then the end of audio.
    EXPECT_EQ(connection.audioFrames.size(), static_cast<qsizetype>(blocks.size()));
    std::vector<qint16> expected;
    // The same conversion as the service is expected to make: limit to the range -1 to 1, scale by
    // 32767 and round. The frames are compared as one run of samples, so a lost, doubled or
    // reordered block shows up.
    for (const std::vector<float>& block : blocks)
        for (float sample : block)
            expected.push_back(static_cast<qint16>(std::round(std::clamp(sample, -1.0f, 1.0f) * 32767.0)));
    EXPECT_EQ(connection.samples(), expected);
    // The end of audio has to be the very last message; audio after it would come too late to be
    // transcribed.
    EXPECT_EQ(connection.messageLog.last(), kCloseStream);
    EXPECT_EQ(connection.textMessages, QStringList { kCloseStream });
    ASSERT_TRUE(waitUntil([&] { return connection.ended; }));
    // 1000 is the WebSocket code for a normal close; the cancel test expects 1001 instead.
    EXPECT_EQ(connection.closeCodeFromClient, 1000);
    EXPECT_EQ(server.connections().size(), 1u);
}

TEST_F(DeepgramStreamingTest, TheFinalTextJoinsFinalResultsOrFallsBackToTheLastInterim)
{
    struct Case
    {
        QList<QByteArray> messages;
        QString expected;
    };
    const auto result = &LocalLiveTranscriptionServer::resultMessage;
    // An interim result after a final one is left out, so "world and" does not appear. Only
    // without any final result does the last interim stand in, as with "good morning". Blank text
    // is ignored even when marked final.
    const QList<Case> cases {
        { { result("hello", true), result("world", true), result("world and", false) }, "text: hello world" },
        { { result("good", false), result("good morning", std::nullopt) }, "text: good morning" },
        // Messages that carry no result change nothing.
        { { result("kept", true), R"({"type":"Metadata"})", result("   ", true), result("", false), "not json",
              R"({"type":"Results","channel":{"alternatives":[]},"is_final":true})" },
            "text: kept" },
        { {}, "text: " },
    };
    for (const Case& c : cases) {
        // Connections are numbered in order of arrival, so the present count is the index the next
        // one will get. The service is reused, which also shows that no text of an earlier session
        // carries over.
        const int index = static_cast<int>(server.connections().size());
        startConnected();
        StreamReader reader;
        QCoro::Task<> reading = readStream(service().interim(), &reader);
        for (const QByteArray& message : c.messages)
            server.sendText(index, message);
        // A result may come as a binary message too.
        server.sendBinary(index, R"({"type":"SpeechStarted"})");
        // Gives the messages time to reach the service while the session is still open, so that
        // they count as ordinary results and not as closing ones.
        spin(20);
        EXPECT_EQ(outcome(finishAfterClosingWait(index)), c.expected);
        EXPECT_TRUE(reader.ended);
    }
}

TEST_F(DeepgramStreamingTest, StartRefusesAConfigurationItCannotStream)
{
    // The four cases are a wrong sample rate, a key of white space only, a missing key and a key
    // with a line break inside. They share one message, and none of them may open a connection or
    // leave a session behind.
    const QList<CloudStreamingConfig> refused {
        config(QStringLiteral("dg-key"), std::nullopt, 44100),
        config(QStringLiteral("   \n")),
        config(QString()),
        // A key that would end the header line early.
        config(QStringLiteral("dg\r\nX-Injected: 1")),
    };
    for (const CloudStreamingConfig& configuration : refused)
        EXPECT_EQ(outcome(await(service().start(configuration))), kInvalid);
    spin(20);
    EXPECT_TRUE(server.connections().empty());
    EXPECT_FALSE(service().isActive());
    EXPECT_EQ(outcome(await(service().finish())), kNotStarted);

    // A host that is not usable forms no address.
    EXPECT_FALSE(DeepgramStreamingService::listenURL(QUrl("http://deepgram.example.org"), config()));
}

TEST(DeepgramStreamingUnitTest, TheListenAddressCarriesItsQueryInOrder)
{
    const QUrl base("https://api.deepgram.com");
    EXPECT_EQ(DeepgramStreamingService::listenURL(base, config(QStringLiteral("k"), QStringLiteral("de"))),
        QUrl("wss://api.deepgram.com/v1/listen?" + kQuery + "&language=de"));
    EXPECT_EQ(DeepgramStreamingService::listenURL(base, config(QStringLiteral("k"), QString())),
        QUrl("wss://api.deepgram.com/v1/listen?" + kQuery));
    EXPECT_EQ(DeepgramStreamingService::listenURL(base, config(QStringLiteral("k"))),
        QUrl("wss://api.deepgram.com/v1/listen?" + kQuery));
    // The scheme follows the base address: https becomes wss and http becomes ws. A path in the
    // base address is kept, and its trailing slash is not doubled.
    EXPECT_EQ(DeepgramStreamingService::listenURL(QUrl("http://127.0.0.1:9000/base/"), config()),
        QUrl("ws://127.0.0.1:9000/base/v1/listen?" + kQuery));
}

TEST(DeepgramStreamingUnitTest, SamplesBecomeLimitedSixteenBitIntegers)
{
    // Covers values over and under the range, both halves, zero and NaN. -2.0 is limited to -1 and
    // so gives -32767, not -32768, and NaN becomes silence.
    const QByteArray bytes = DeepgramStreamingService::linear16(
        { 1.5f, 1.0f, 0.5f, -0.5f, -2.0f, 0.0f, std::numeric_limits<float>::quiet_NaN() });
    ASSERT_EQ(bytes.size(), 14);
    QList<qint16> values;
    // Puts each sample together from its low byte and its high byte. The bytes go through quint8
    // because a negative char would spread its sign over the upper bits: 0x00 and 0xC0 make
    // 0xC000, which is -16384.
    for (qsizetype i = 0; i < bytes.size(); i += 2)
        values << static_cast<qint16>(static_cast<quint8>(bytes[i]) | (static_cast<quint8>(bytes[i + 1]) << 8));
    // ±0.5 scale to ±16383.5, which round away from zero.
    EXPECT_EQ(values, (QList<qint16> { 32767, 32767, 16384, -16384, -32767, 0, 0 }));
}

TEST(DeepgramStreamingUnitTest, OnlyNonEmptyResultsBecomePartials)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    struct Case
    {
        QByteArray message;
        std::optional<CloudPartial> expected;
    };
    // A partial needs the type Results and a transcript that is text and not blank. is_final
    // counts only as a JSON true, so the string "true" leaves the result interim. Wrong shapes at
    // any level give no partial instead of an error.
    const QList<Case> cases {
        { R"({"type":"Results","channel":{"alternatives":[{"transcript":" hi \n"}]},"is_final":true})",
            CloudPartial { "hi", true, at } },
        { R"({"type":"Results","channel":{"alternatives":[{"transcript":"hi"}]}})", CloudPartial { "hi", false, at } },
        { R"({"type":"Results","channel":{"alternatives":[{"transcript":"hi"}]},"is_final":"true"})",
            CloudPartial { "hi", false, at } },
        { R"({"type":"Metadata","channel":{"alternatives":[{"transcript":"hi"}]}})", std::nullopt },
        { R"({"channel":{"alternatives":[{"transcript":"hi"}]}})", std::nullopt },
        { R"({"type":"Results","channel":{"alternatives":[{"transcript":"  "}]}})", std::nullopt },
        { R"({"type":"Results","channel":{"alternatives":[{"transcript":5}]}})", std::nullopt },
        { R"({"type":"Results","channel":{"alternatives":[]}})", std::nullopt },
        { R"({"type":"Results","channel":{"alternatives":["hi"]}})", std::nullopt },
        { R"({"type":"Results","channel":[]})", std::nullopt },
        { R"([1,2])", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeepgramStreamingService::parsePartial(c.message, at), c.expected) << c.message.constData();

    // Partials that differ only in arrival time are different results.
    EXPECT_NE((CloudPartial { "hi", true, at }), (CloudPartial { "hi", true, at.addMSecs(1) }));
}

TEST_F(DeepgramStreamingTest, AnIdleSessionHasNothingToFinishOrCancel)
{
    service().cancel();
    EXPECT_EQ(outcome(await(service().finish())), kNotStarted);
    // Audio sent without a session is dropped quietly. The session started below would show a
    // problem if this call had left something behind.
    await(service().send({ 0.5f }));
    EXPECT_EQ(service().providerName(), "Deepgram");

    startConnected();
    EXPECT_EQ(outcome(finishAfterClosingWait()), "text: ");
    // A finish ends its session, so a second one has nothing to answer for.
    EXPECT_EQ(outcome(await(service().finish())), kNotStarted);
}

TEST_F(DeepgramStreamingTest, CancelEndsEverythingAndClosesAsGoingAway)
{
    startConnected();
    StreamReader reader;
    QCoro::Task<> reading = readStream(service().interim(), &reader);
    server.sendResult(0, QStringLiteral("early"), false);
    ASSERT_TRUE(waitUntil([&] { return reader.partials.size() == 1; }));

    service().cancel();
    // Checked without running any events in between: cancel() has to end the stream before it
    // returns.
    EXPECT_TRUE(reader.ended);
    // Sent after the cancel, so it must not reach the server; the empty list of audio frames below
    // confirms it.
    await(service().send({ 0.25f }));
    ASSERT_TRUE(waitUntil([&] { return server.connection(0).ended; }));
    // 1001 is the WebSocket code for going away, which sets a cancelled stream apart from one that
    // was finished.
    EXPECT_EQ(server.connection(0).closeCodeFromClient, 1001);
    EXPECT_TRUE(server.connection(0).audioFrames.isEmpty());
    EXPECT_EQ(outcome(await(service().finish())), kNotStarted);
    EXPECT_EQ(reader.partials.size(), 1);
}

TEST_F(DeepgramStreamingTest, ALostConnectionIsReopenedButTheSessionNoLongerCountsAsWhole)
{
    startConnected(config(QStringLiteral("dg-key"), QStringLiteral("fr")));
    StreamReader reader;
    QCoro::Task<> reading = readStream(service().interim(), &reader);
    await(service().send({ 0.1f, 0.2f }));
    server.sendResult(0, QStringLiteral("first part"), true);
    ASSERT_TRUE(waitUntil([&] { return reader.partials.size() == 1; }));

    server.drop(0);
    ASSERT_TRUE(waitUntil([&] { return server.connections().size() == 2; }));
    EXPECT_EQ(service().reconnectCount(), 1);
    const LocalLiveTranscriptionServer::Connection& second = server.connection(1);
    // The new connection repeats the full address, language included, and the key. Both have to be
    // kept from the start of the session.
    EXPECT_EQ(second.requestUrl, server.connection(0).requestUrl);
    EXPECT_EQ(second.authorization, "Token dg-key");
    // Nothing is sent again; new audio and results go over the new connection.
    await(service().send({ 0.3f }));
    ASSERT_TRUE(waitUntil([&] { return second.audioFrames.size() == 1; }));
    server.sendResult(1, QStringLiteral("second part"), true);
    ASSERT_TRUE(waitUntil([&] { return reader.partials.size() == 2; }));

    // The audio sent to the lost connection is missing, so the caller is told to upload the whole
    // recording instead of taking a transcript with a hole.
    const Expected<QString> finished = await(service().finish());
    ASSERT_FALSE(finished);
    EXPECT_TRUE(finished.error().message.startsWith("Deepgram streaming error: "));
    EXPECT_TRUE(reader.ended);
    ASSERT_TRUE(waitUntil([&] { return second.ended; }));
    EXPECT_TRUE(second.textMessages.isEmpty());
}

// A message far beyond any result, in one frame or in many, closes the stream unread and fails the
// session with its reason; no reconnection invites the next one.
TEST_F(DeepgramStreamingTest, AMessageBeyondTheSizeLimitFailsTheStreamWithoutReconnecting)
{
    const QByteArray oversized(DeepgramStreamingService::maximumIncomingMessageBytes + 1, 'x');
    for (const bool oneFrame : { true, false }) {
        SCOPED_TRACE(oneFrame ? "one frame" : "many frames");
        const int index = static_cast<int>(server.connections().size());
        startConnected();
        StreamReader reader;
        QCoro::Task<> reading = readStream(service().interim(), &reader);
        // The reader must not outlive its stream when a check below fails.
        const auto stop = qScopeGuard([this] { service().cancel(); });
        QWebSocket* serverSide = server.connection(index).socket;
        ASSERT_TRUE(serverSide);
        // The first round sends the message as one frame, the second in pieces of 64 KiB. With a
        // limit of 1 MiB that makes 17 frames, 16 full ones and a single byte, each far below the
        // limit, so the sizes have to be added up.
        serverSide->setOutgoingFrameSize(oneFrame ? quint64(oversized.size()) : 64 * 1024);
        server.sendText(index, oversized);
        ASSERT_TRUE(waitUntil([&] { return server.connection(index).ended; }));
        EXPECT_EQ(server.connection(index).closeCodeFromClient, int(QWebSocketProtocol::CloseCodeTooMuchData));
        spin(20);
        // No new connection may have been opened: the list holds just the connections up to this
        // round's.
        EXPECT_EQ(server.connections().size(), size_t(index + 1));
        EXPECT_EQ(outcome(await(service().finish())),
            "Deepgram streaming error: the service sent a message larger than 1 MiB, so the stream was closed");
        EXPECT_TRUE(reader.ended);
        EXPECT_TRUE(reader.partials.isEmpty());
    }
}

TEST_F(DeepgramStreamingTest, AThirdLostConnectionDegradesTheSession)
{
    // Dropped connections still enter the server's list, so startConnected() succeeds even though
    // each connection is lost at once.
    server.dropNewConnections = true;
    startConnected();
    ASSERT_TRUE(waitUntil([&] { return service().isDegraded(); }));
    spin(50);
    // The first connection and two reconnections make three. The rounds before this line give an
    // unwanted fourth the time to appear.
    EXPECT_EQ(server.connections().size(), 3u);
    EXPECT_EQ(outcome(await(service().finish())), kDegraded);
    // It stays degraded until it is cancelled.
    EXPECT_EQ(outcome(await(service().finish())), kDegraded);
    service().cancel();
    EXPECT_EQ(outcome(await(service().finish())), kNotStarted);
}

TEST_F(DeepgramStreamingTest, AProviderThatClosesTheStreamAfterTheEndOfAudioIsNotReconnected)
{
    server.closingMessages = { LocalLiveTranscriptionServer::resultMessage(QStringLiteral("all of it"), true) };
    server.closeAfterCloseStream = true;
    startConnected();
    // The helper's check at 899 ms applies here too: the finish keeps to its closing wait even
    // though the provider has already closed the stream.
    EXPECT_EQ(outcome(finishAfterClosingWait()), "text: all of it");
    spin(20);
    EXPECT_EQ(server.connections().size(), 1u);
}

TEST_F(DeepgramStreamingTest, AConnectionLostBeforeTheClosingResultsFailsTheFinish)
{
    // The last words are final only in the results that answer the end of audio; a connection that
    // goes away before they come, without the provider closing the stream, leaves a hole at the end.
    const QList<std::function<void(LocalLiveTranscriptionServer&)>> losses {
        [](LocalLiveTranscriptionServer& s) { s.drop(static_cast<int>(s.connections().size()) - 1); },
        [](LocalLiveTranscriptionServer& s) { s.close(static_cast<int>(s.connections().size()) - 1, 1011); },
    };
    for (const auto& lose : losses) {
        const int index = static_cast<int>(server.connections().size());
        startConnected();
        server.sendResult(index, QStringLiteral("first sentence"), true);
        server.sendResult(index, QStringLiteral("and the last"), false);
        spin(20);
        std::optional<Expected<QString>> result;
        QCoro::Task<> finishing = finishInto(&service(), &result);
        ASSERT_TRUE(waitUntil([&] { return server.connection(index).textMessages.contains(kCloseStream); }));
        lose(server);
        ASSERT_TRUE(waitUntil([&] { return server.connection(index).ended; }));
        spin(20);
        // Covers the whole closing wait, so the finish has to answer now even if it did not do so
        // when the connection was lost.
        env.clock().advance(900);
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(outcome(*result).startsWith("Deepgram streaming error: ")) << outcome(*result).toStdString();
        EXPECT_EQ(server.connections().size(), static_cast<size_t>(index + 1));
    }
}

TEST_F(DeepgramStreamingTest, AConnectionThatNeverOpensCountsAsLostAfterItsTimeOut)
{
    // A server that takes the opening request and never answers it.
    LocalHttpServer silent;
    LocalHttpServer::Response hung;
    hung.neverAnswer = true;
    silent.setResponse(QStringLiteral("/v1/listen"), hung);
    // Has to be set before the first call of service(), which takes the address only once.
    baseURL = silent.url(QString());

    ASSERT_EQ(outcome(await(service().start(config(QStringLiteral("dg-key"), QStringLiteral("en"))))), "started");
    await(service().send({ 0.5f }));
    // A WebSocket opens with an ordinary HTTP GET, which is why the plain HTTP server can record
    // it and hold back the answer.
    ASSERT_TRUE(waitUntil([&] { return silent.requests().size() == 1; }));
    const LocalHttpServer::Request& opening = silent.requests().front();
    EXPECT_EQ(opening.method, "GET");
    EXPECT_EQ(opening.path, "/v1/listen?" + kQuery + "&language=en");
    EXPECT_EQ(opening.headers.value("authorization"), "Token dg-key");

    // Each time-out is a lost connection; the third degrades the session.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(waitUntil([&] { return silent.requests().size() == attempt; }));
        // Each round waits for the next opening request before the clock moves, so the 60 s are
        // counted against that attempt. The check comes before the advance, so the session must
        // not be degraded while its third attempt is still open.
        EXPECT_FALSE(service().isDegraded());
        env.clock().advance(60'000);
    }
    ASSERT_TRUE(waitUntil([&] { return service().isDegraded(); }));
    EXPECT_EQ(silent.requests().size(), 3);
    EXPECT_EQ(outcome(await(service().finish())), kDegraded);

    // A finish waits for the opening connection; when it is lost instead, the session has lost audio.
    ASSERT_EQ(outcome(await(service().start(config()))), "started");
    ASSERT_TRUE(waitUntil([&] { return silent.requests().size() == 4; }));
    std::optional<Expected<QString>> result;
    QCoro::Task<> finishing = finishInto(&service(), &result);
    spin(20);
    // The finish has to wait here, since the connection may still open and take the audio.
    EXPECT_FALSE(result);
    env.clock().advance(60'000);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(outcome(*result).startsWith("Deepgram streaming error: the connection was interrupted"));
}

// The take that owns a session lets it go as soon as its finish has answered, which may be while the
// answer comes out of the socket's own signal.
QCoro::Task<> finishThenRelease(
    std::unique_ptr<DeepgramStreamingService>* owner, std::optional<Expected<QString>>* result)
{
    *result = co_await (*owner)->finish();
    owner->reset();
}

TEST_F(DeepgramStreamingTest, ASessionReleasedAsItsFinishAnswersFromALostConnectionTearsDownSafely)
{
    // A server that hangs up on every opening request: the loss is reported by the socket itself.
    LocalHttpServer refusing;
    // The clock is never moved in this test, so the opening time-out cannot be the cause; the loss
    // has to come from the closed socket.
    LocalHttpServer::Response hangUp;
    hangUp.closeWithoutAnswer = true;
    refusing.setResponse(QStringLiteral("/v1/listen"), hangUp);

    auto owner
        = std::make_unique<DeepgramStreamingService>(Options { refusing.url(QString()), 60'000, 900 }, env.clock());
    ASSERT_EQ(outcome(await(owner->start(config()))), "started");
    std::optional<Expected<QString>> result;
    QCoro::Task<> finishing = finishThenRelease(&owner, &result);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(owner);
    EXPECT_TRUE(outcome(*result).startsWith("Deepgram streaming error: "));
    // Gives events left over from the destroyed session a turn, so that a late use of it would
    // happen inside this test.
    spin(20);
}

} // namespace
