/*
 * Drives whole dictation takes through a coordinator wired to cloud transcription services whose
 * servers run locally, then checks what reaches history, the usage record, the notices and the
 * wire. The constructor hands the coordinator raw pointers to services the fixture owns, so a test
 * that swaps one must rebuild the coordinator. A live take streams captured blocks through the
 * audio hook to the WebSocket server; an upload take posts the finished recording to the HTTP
 * server. Time moves only when a test advances the fixture's clock, while network traffic is real
 * and has to be awaited. Most tests therefore repeat one order: start, feed, stop, wait for the
 * server, drain queued work, advance the clock.
 */
#include "app/dictation/DictationFixture.h"
#include "platform/AudioFile.h"
#include "services/recognition/DeepgramStreamingService.h"
#include "services/recognition/HttpDeepgramTranscriptionService.h"
#include "services/recognition/HttpGroqTranscriptionService.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "support/AudioFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/LocalLiveTranscriptionServer.h"
#include "support/QtWarnings.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QUrlQuery>
#include <cmath>
#include <thread>

namespace {
// Compared as exact text with the messages the live server receives, so spacing and key order
// count.
const QString kCloseStream = QStringLiteral(R"({"type":"CloseStream"})");
const QString kGroqPath = QStringLiteral("/openai/v1/audio/transcriptions");
// The leading /x comes from the second base address given to the Groq service below; it keeps xAI
// uploads apart from Groq ones on the one local server.
const QString kXaiPath = QStringLiteral("/x/v1/stt");
const QString kDeepgramPath = QStringLiteral("/v1/listen");

LocalHttpServer::Response json(const QByteArray& body)
{
    return { 200, body, "application/json", {} };
}

// The transcript is pasted into the JSON without escaping, so it must hold no quotes, backslashes
// or line breaks.
QByteArray deepgramReply(const QString& transcript)
{
    return R"({"results":{"channels":[{"alternatives":[{"transcript":")" + transcript.toUtf8() + R"("}]}]}})";
}
} // namespace

// Cloud takes against real services on 127.0.0.1: Deepgram's live protocol over a WebSocket, and
// the batch uploads of Deepgram, Groq and xAI over HTTP.
class CloudDictationTest : public DictationFixture
{
protected:
    CloudDictationTest()
    {
        // Runs in the constructor body, after the member initialisers, so the services whose
        // addresses are taken here already exist.
        coordinator = makeDictationCoordinator([this](Swapped& services) {
            services.groq = &groq;
            services.deepgram = &deepgram;
            services.liveSessions = liveSessions.get();
        });
        settings().setDeepgramLiveEnabled(true);
        settings().setDeepgramAPIKey(QStringLiteral("dg-key"));
        settings().setGroqAPIKey(QStringLiteral("gsk_key"));
        // With detection off the preferred language decides the request: en-US is expected to
        // reach the live service as language=en.
        settings().setAutoDetectLanguage(false);
        settings().setPreferredLanguage(QStringLiteral("en-US"));
        // Each route answers with words of its own, so the text that lands in history shows which
        // service transcribed the take.
        http.setResponse(kDeepgramPath, json(deepgramReply(QStringLiteral("uploaded words"))));
        http.setResponse(kGroqPath, json(R"({"text":"groq words"})"));
        http.setResponse(kXaiPath, json(R"({"text":"xai words"})"));
        // Records the live text as "settled | pending". An interim result "please send" gives " |
        // please send", and a final "please send the" gives "please send the | ".
        NotificationCenter::shared().addObserver(
            QStringLiteral("LiveTranscriptionUpdate"), &observer, [this](const Notification& note) {
                // Updates without a pending entry are left out, so the tests can compare the exact
                // list of those that carry one.
                if (note.userInfo.contains(QStringLiteral("pending")))
                    liveUpdates << note.userInfo.value(QStringLiteral("text")).toString() + QStringLiteral(" | ")
                            + note.userInfo.value(QStringLiteral("pending")).toString();
            });
    }

    // The live stream and the upload use different models for this entry: the usage record of a
    // stream says nova-3, while the upload asks for nova-2.
    static AIModel deepgramModel()
    {
        return model("deepgram-nova-2", AIModelBackend::deepgram, ModelCategory::cloud, "Deepgram Nova");
    }
    static AIModel groqModel()
    {
        return model("groq-whisper-large-v3-turbo", AIModelBackend::groq, ModelCategory::cloud, "Groq Turbo");
    }

    // Starts a live Deepgram take and waits until its stream is connected.
    void startLiveTake()
    {
        models.setCurrentModel(deepgramModel());
        // The server keeps earlier connections, so the count before the start is also the index of
        // the connection this take opens.
        const size_t before = live.connections().size();
        startTake();
        // The hook is present only when the take streams; without it there would be nothing to
        // feed. A failed ASSERT leaves just this helper, and the calling test runs on.
        ASSERT_TRUE(audio.onWhisperAudioBuffer);
        ASSERT_TRUE(waitUntil([&] { return live.connections().size() == before + 1; }));
        // Until the client has read the handshake's answer, giving the take up can only drop the
        // connection, without the close code the tests look for.
        live.pingClient(static_cast<int>(before));
        ASSERT_TRUE(waitUntil([&] { return live.connection(static_cast<int>(before)).pongs > 0; }));
    }

    // Feeds blocks through the capture's hook from a thread of its own, as the conversion queue does.
    void feedFromCaptureThread(const std::vector<std::vector<float>>& blocks)
    {
        // Copied on the calling thread, so the capture thread never reads the member while a test
        // may be changing it.
        AudioManager::BufferCallback hook = audio.onWhisperAudioBuffer;
        std::thread capture([&blocks, hook] {
            for (const std::vector<float>& block : blocks)
                hook(AudioBuffer { AudioFormat { 16000, 1 }, { block } });
        });
        // After the join the hook has been called for every block and the borrowed vector is no
        // longer in use, but work the hook queued for the main thread may still be waiting.
        // Several tests depend on that gap.
        capture.join();
    }

    // Stops the take and lets the stream's closing wait run out.
    void stopLiveTake()
    {
        coordinator->toggleDictation();
        // Looks at connection 0, so this helper suits a test whose live take is the first one. The
        // close message must be out before the clock moves, or the closing wait would not be the
        // thing that runs out.
        ASSERT_TRUE(waitUntil([&] { return live.connection(0).textMessages.contains(kCloseStream); }));
        runAllQueuedWork();
        // The same 900 that liveSessions gets as its last option; change the two together.
        clock().advance(900);
    }

    QStringList uploads() const
    {
        QStringList paths;
        for (const LocalHttpServer::Request& request : http.requests())
            paths << request.path;
        return paths;
    }

    // The servers and the network manager are declared before the services because the
    // initialisers below read their addresses and keep using them, and members are destroyed in
    // reverse order.
    LocalLiveTranscriptionServer live;
    LocalHttpServer http;
    QNetworkAccessManager network;
    // The first address serves Groq and the second xAI: the service adds /v1/stt to the /x base,
    // which gives kXaiPath.
    HttpGroqTranscriptionService groq { network, AppSettings::shared(),
        HttpGroqTranscriptionService::Options { http.url(QString()), http.url(QStringLiteral("/x")), 300'000 } };
    HttpDeepgramTranscriptionService deepgram { network,
        HttpDeepgramTranscriptionService::Options { http.url(QString()), 300'000 } };
    // Held by pointer so that a test can replace it with sessions aimed at an address that refuses
    // connections.
    std::unique_ptr<DeepgramStreamingSessions> liveSessions = std::make_unique<DeepgramStreamingSessions>(
        DeepgramStreamingService::Options { live.baseUrl(), 60'000, 900 }, env.clock());
    QObject observer;
    QStringList liveUpdates;
};

// The recognised text is scripted by the server, so the speech file matters only for its samples,
// which must arrive complete and in order across a stop that comes while some are still queued.
TEST_F(CloudDictationTest, LiveTakeStreamsSpeechAndTheStreamsTextReachesThePipeline)
{
    const QString speech = env.path(QStringLiteral("take.wav"));
    ASSERT_TRUE(AudioFixtures::makeSpeech(
        speech, QStringLiteral("please send the quarterly report"), 16000, 1, QStringLiteral("float")));
    const std::unique_ptr<AudioFileReader> file = AudioFileReader::open(speech);
    ASSERT_TRUE(file);
    std::vector<std::vector<float>> blocks;
    // Reads 1600 frames at a time, a tenth of a second at 16 kHz, until a read gives none. The
    // last block may be shorter.
    for (AudioBuffer buffer; file->read(buffer, 1600) > 0;)
        blocks.push_back(buffer.channels.front());
    // Enough blocks that both halves hold some: with 6, half is 3 and each feed sends 3.
    ASSERT_GT(blocks.size(), 5u);
    // With a live stream the stream decides about speech: an empty voice-activity history stops nothing.
    vad.scriptedConfig.enabled = true;

    startLiveTake();
    EXPECT_EQ(QUrlQuery(live.connection(0).requestUrl).queryItemValue("language"), "en");
    EXPECT_EQ(live.connection(0).authorization, "Token dg-key");
    const size_t half = blocks.size() / 2;
    feedFromCaptureThread({ blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(half) });
    // An interim result only shows as pending text; the final one that follows replaces it and
    // becomes settled text.
    live.sendResult(0, QStringLiteral("please send"), false);
    live.sendResult(0, QStringLiteral("please send the"), true);
    // Both updates must be in before the stop, since the exact list is compared next.
    ASSERT_TRUE(waitUntil([&] { return liveUpdates.size() == 2; }));
    EXPECT_EQ(liveUpdates, QStringList({ " | please send", "please send the | " }));
    // The rest is still on its way to the main thread when the stop comes: it belongs to the take.
    feedFromCaptureThread({ blocks.begin() + static_cast<std::ptrdiff_t>(half), blocks.end() });
    // Sent by the server in answer to the close message. The transcript is then "please send the"
    // joined by a space to "quarterly report", and the replaced interim words do not appear twice.
    live.closingMessages = { LocalLiveTranscriptionServer::resultMessage(QStringLiteral("quarterly report"), true) };

    stopLiveTake();
    ASSERT_TRUE(waitUntil([&] { return history.transcriptions().size() == 1; }));
    EXPECT_EQ(history.transcriptions().first().originalText, "please send the quarterly report");
    EXPECT_EQ(state(), RecordingState::idle());

    // Rebuilds the 16-bit samples the stream should carry: clamp to -1..1, scale by 32767, round.
    // A sample of 0.25 becomes 8191.75 and then 8192, and -1 becomes -32767, so -32768 never
    // occurs.
    std::vector<qint16> expected;
    for (const std::vector<float>& block : blocks)
        for (float sample : block)
            expected.push_back(static_cast<qint16>(std::round(std::clamp(sample, -1.0f, 1.0f) * 32767.0)));
    // Comparing the whole sequence catches a lost, repeated or reordered block, including those
    // queued when the stop came.
    EXPECT_EQ(live.connection(0).samples(), expected);
    // The close message must follow all audio, as anything sent after it would fall outside the
    // take.
    EXPECT_EQ(live.connection(0).messageLog.last(), kCloseStream);
    ASSERT_EQ(usage.recorded.size(), 1);
    // The record's time lies 3000 ms before the clock's present time, in step with its 3.0
    // seconds.
    EXPECT_EQ(
        usage.recorded.first(), (UsageRecord { "Deepgram", "nova-3", 3.0, clock().now().addMSecs(-3000), "streamed" }));
    EXPECT_TRUE(http.requests().isEmpty());
    // Voice activity was switched on above, yet a streamed take must not consult it at all.
    EXPECT_EQ(log.filter("VADManager").size(), 0);
}

// In each case the stream yields no text that can be trusted to cover the take, so the whole
// recording is uploaded once and its transcript wins over anything the stream said.
TEST_F(CloudDictationTest, LiveStreamThatFailsOrHearsNothingFallsBackToTheUpload)
{
    enum class Trouble
    {
        blankResults,
        droppedMidTake,
        refused
    };
    // The refused case has to stay last: it replaces liveSessions for good, and a later case would
    // find no connection on the live server.
    for (const Trouble trouble : { Trouble::blankResults, Trouble::droppedMidTake, Trouble::refused }) {
        SCOPED_TRACE(static_cast<int>(trouble));
        // Usage and history are emptied because each case expects exactly one entry. The servers
        // keep their records, so the counts below serve as baselines instead.
        usage.recorded.clear();
        history.setTranscriptions({});
        const qsizetype uploadsBefore = http.requests().size();
        const size_t connectionsBefore = live.connections().size();
        models.setCurrentModel(deepgramModel());
        if (trouble == Trouble::refused) {
            // The session keeps the live service it was made with: it is made again around one that
            // refuses every connection.
            coordinator.reset();
            // The coordinator is gone by now, so nothing still points at the sessions this
            // assignment destroys.
            liveSessions = std::make_unique<DeepgramStreamingSessions>(
                DeepgramStreamingService::Options { LocalHttpServer::unreachableUrl(QString()), 60'000, 900 },
                env.clock());
            // The stored set of services still holds the old address; it must be renewed before
            // the coordinator is built from it.
            swapped.liveSessions = liveSessions.get();
            coordinator = makeDictationCoordinator();
        }
        startTake();
        if (trouble != Trouble::refused) {
            ASSERT_TRUE(waitUntil([&] { return live.connections().size() == connectionsBefore + 1; }));
            feedFromCaptureThread({ std::vector<float>(1600, 0.25f) });
            const int index = static_cast<int>(connectionsBefore);
            if (trouble == Trouble::droppedMidTake) {
                // The service opens a new connection; what went to the lost one is missing.
                runAllQueuedWork();
                // Dropped only after the queued block has been handed on, so that the audio
                // belongs to the lost connection.
                live.drop(index);
                ASSERT_TRUE(waitUntil([&] { return live.connections().size() == connectionsBefore + 2; }));
                // Usable text on the second connection must not be enough: the history below has
                // to show the uploaded words, not this half.
                live.sendResult(index + 1, QStringLiteral("half a sentence"), true);
            } else {
                // A final result of blanks only counts as having heard nothing.
                live.closingMessages = { LocalLiveTranscriptionServer::resultMessage(QStringLiteral("  "), true) };
            }
        } else {
            runAllQueuedWork();
        }

        ExpectQtWarning fellBack(QStringLiteral("Deepgram live failed; using REST batch fallback"));
        coordinator->toggleDictation();
        // Only here is the stream still up at the stop, so only here does the closing wait have to
        // run out. The other two cases fall back without the clock moving.
        if (trouble == Trouble::blankResults) {
            ASSERT_TRUE(
                waitUntil([&] { return live.connection(int(connectionsBefore)).textMessages.contains(kCloseStream); }));
            runAllQueuedWork();
            clock().advance(900);
        }
        ASSERT_TRUE(waitUntil([&] { return history.transcriptions().size() == 1; }));
        EXPECT_EQ(fellBack.matched(), 1);
        EXPECT_EQ(history.transcriptions().first().originalText, "uploaded words");
        ASSERT_EQ(usage.recorded.size(), 1);
        EXPECT_EQ(usage.recorded.first().disposition, "batchFallback");
        ASSERT_EQ(http.requests().size(), uploadsBefore + 1);
        const LocalHttpServer::Request& upload = http.requests().last();
        EXPECT_EQ(upload.headers.value("authorization"), "Token dg-key");
        // The upload carries the full recording from the capture, not just the part the stream
        // missed.
        EXPECT_EQ(upload.body, audio.stopResult);
        EXPECT_TRUE(upload.path.contains("model=nova-2")) << upload.path.toStdString();
        EXPECT_EQ(state(), RecordingState::idle());
        // Work left over from this take must not run into the next case, where it could disturb
        // the counts.
        runAllQueuedWork();
    }
}

// Checks that the model's backend picks between Deepgram and the Groq service, and that the key's
// prefix then picks between Groq and xAI.
TEST_F(CloudDictationTest, UploadRouteFollowsTheBackendAndTheKey)
{
    settings().setDeepgramLiveEnabled(false);
    models.setAvailableModels({ deepgramModel(), groqModel() });
    struct Case
    {
        AIModel model;
        QString groqKey;
        QString path;
        QString provider;
        QString modelLabel;
        QString text;
    };
    // The last two rows share one model and differ only in the key: gsk_ leads to Groq, and xai-
    // leads to xAI with a label and model name of its own.
    const Case cases[] = {
        { deepgramModel(), "gsk_key", kDeepgramPath, "Deepgram", "nova-2", "uploaded words" },
        { groqModel(), "gsk_key", kGroqPath, "Groq", "whisper-large-v3-turbo", "groq words" },
        // The prefix test trims the key; the key goes to the service as stored.
        { groqModel(), " xai-key", kXaiPath, "xAI Grok", "stt", "xai words" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider.toStdString());
        history.setTranscriptions({});
        details.clear();
        settings().setGroqAPIKey(c.groqKey);
        models.setCurrentModel(c.model);
        startTake();
        // With live streaming off no hook is installed, so the recording can leave only as an
        // upload.
        EXPECT_FALSE(audio.onWhisperAudioBuffer);
        // A take is transcribed with the model it started with.
        models.setCurrentModel(c.model == deepgramModel() ? groqModel() : deepgramModel());
        // One row ends by the length limit instead of a stop, which shows that a capped take is
        // still transcribed. The notice must appear in that row and in no other.
        const bool capped = c.provider == "xAI Grok";
        if (capped)
            audio.onMaxDurationReached();
        else
            coordinator->toggleDictation();
        EXPECT_EQ(notices().contains("Recording stopped | Reached the 30-minute maximum."), capped);
        ASSERT_TRUE(waitUntil([&] { return history.transcriptions().size() == 1; }));
        // Cuts the query off before comparing, since the Deepgram path carries its options there.
        EXPECT_EQ(http.requests().last().path.section('?', 0, 0), c.path);
        EXPECT_TRUE(details.contains("Uploading audio to " + c.provider + "...")) << details.join(", ").toStdString();
        const TranscriptionHistoryItem item = history.transcriptions().first();
        EXPECT_EQ(item.originalText, c.text);
        EXPECT_EQ(item.processingMetadata->transcriptionProvider, c.provider);
        EXPECT_EQ(item.processingMetadata->transcriptionModel, c.modelLabel);
        EXPECT_EQ(item.processingMetadata->audioByteCount, audio.stopResult->size());
        runAllQueuedWork();
    }
    EXPECT_TRUE(live.connections().empty());
    // Plain uploads leave no usage record here; the batchFallback record belongs to a take that
    // began with a stream.
    EXPECT_TRUE(usage.recorded.isEmpty());
}

// A service that takes the upload and never answers holds the take no longer than a local engine
// would: the take times out with the same notice, and an answer after that goes nowhere.
TEST_F(CloudDictationTest, AnUploadThatIsNeverAnsweredEndsAtALocalTakesLimit)
{
    settings().setDeepgramLiveEnabled(false);
    LocalHttpServer::Response hung;
    hung.neverAnswer = true;
    http.setResponse(kGroqPath, hung);
    models.setCurrentModel(groqModel());
    // The limit depends on the recording's length, so the same 20 is passed to processingTimeout
    // below.
    audio.duration = 20;
    startTake();
    coordinator->toggleDictation();
    // The request must have arrived before the clock moves, so that the take is waiting for the
    // answer and not still preparing the upload.
    ASSERT_TRUE(waitUntil([&] { return http.requests().size() == 1; }));
    EXPECT_EQ(state(), RecordingState::processing());
    // The limit is in seconds and the clock in milliseconds. Stopping one short and then adding
    // one pins the exact moment: still processing at limit - 1, idle at the limit.
    clock().advance(AppCoordinator::processingTimeout(20) * 1000 - 1);
    EXPECT_EQ(state(), RecordingState::processing());
    clock().advance(1);
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_FALSE(coordinator->activeRecordingSession());
    EXPECT_EQ(notices(),
        QStringList({ "Transcription Timeout | Transcription took too long. Please try a shorter recording or check "
                      "your settings." }));
    EXPECT_TRUE(history.transcriptions().isEmpty());
}

TEST_F(CloudDictationTest, TakesThatCannotBeTranscribedFailWithoutARequest)
{
    settings().setDeepgramLiveEnabled(false);
    struct Case
    {
        AIModel model;
        QString message;
    };
    // Both keys are empty for every row, so the last two also fix which failure is reported first:
    // an unknown model and missing audio each win over a missing key. The last row must stay last,
    // because it removes the recording and nothing puts it back.
    const Case cases[] = {
        { deepgramModel(), "Deepgram API key not configured. Please add your API key in Settings > API Keys." },
        { groqModel(),
            "Cloud transcription API key not configured. Add a Groq (gsk_…) or xAI Grok (xai-…) key in Settings > "
            "API Keys." },
        { model("openai-whisper", AIModelBackend::openAI, ModelCategory::cloud, "Custom Endpoint"),
            "Unknown cloud model: Custom Endpoint" },
        // The capture gave no audio: nothing to send, whatever the model.
        { groqModel(), "Failed to capture audio data" },
    };
    settings().setDeepgramAPIKey(QString());
    settings().setGroqAPIKey(QString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        notificationCenter.requests.clear();
        models.setCurrentModel(c.model);
        const bool noAudio = c.message == "Failed to capture audio data";
        if (noAudio)
            audio.stopResult.reset();
        startTake();
        // The other rows should log no such warning; ^$ matches only an empty message, so their
        // expected count is 0.
        ExpectQtWarning nil(noAudio ? QStringLiteral("stopRecording returned nil") : QStringLiteral("^$"));
        coordinator->toggleDictation();
        runAllQueuedWork();
        EXPECT_EQ(nil.matched(), noAudio ? 1 : 0);
        EXPECT_EQ(state(), RecordingState::error(c.message));
        ASSERT_FALSE(notificationCenter.requests.isEmpty());
        EXPECT_EQ(notificationCenter.requests.last().content.body, c.message);
        // An error is shown for 2000 ms and then gives way to idle, which the next row needs in
        // order to start a take.
        clock().advance(2000);
        EXPECT_EQ(state(), RecordingState::idle());
    }
    EXPECT_TRUE(http.requests().isEmpty());
    EXPECT_TRUE(history.transcriptions().isEmpty());
}

// A stored key that cannot travel in a header reaches no server, and the take says the key was
// refused and why: it is there, so "not configured" would send the user looking for nothing.
TEST_F(CloudDictationTest, AStoredKeyThatCannotBeSentIsReportedAsRefusedNotAsMissing)
{
    settings().setDeepgramLiveEnabled(false);
    struct Case
    {
        AIModel model;
        QString groqKey;
        QString deepgramKey;
        QString provider;
    };
    // The bad characters are a line feed, the Unicode line separator U+2028 and a tab. The key the
    // row does not use is well formed, so the refusal must come from the one in use, and the
    // provider named follows its prefix.
    const Case cases[] = {
        { groqModel(), QStringLiteral("gsk_secret\nmore"), QStringLiteral("dg-key"), QStringLiteral("Groq") },
        { groqModel(), QStringLiteral("xai-secret\u2028more"), QStringLiteral("dg-key"), QStringLiteral("xAI Grok") },
        { deepgramModel(), QStringLiteral("gsk_key"), QStringLiteral("dg\tsecret"), QStringLiteral("Deepgram") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider.toStdString());
        settings().setGroqAPIKey(c.groqKey);
        settings().setDeepgramAPIKey(c.deepgramKey);
        notificationCenter.requests.clear();
        models.setCurrentModel(c.model);
        startTake();
        // The failure is logged too, with the reason and never the key.
        ExpectQtWarning logged(QStringLiteral("API key was refused"));
        coordinator->toggleDictation();
        ASSERT_TRUE(waitUntil([&] { return state().is(RecordingState::Case::error); }));
        // The state changes before all queued work is done, so the notices and warnings are
        // counted only after this.
        runAllQueuedWork();
        EXPECT_EQ(logged.matched(), 2);

        ASSERT_EQ(notificationCenter.requests.size(), 1);
        const NotificationContent& notice = notificationCenter.requests.last().content;
        EXPECT_EQ(notice.title, "Transcription Failed");
        // Only the first line is compared, as the notice can go on with further lines after the
        // reason.
        EXPECT_EQ(notice.body.split('\n').first(),
            "The " + c.provider
                + " API key was refused: it holds a line break, a tab or another invisible character, so it was not "
                  "sent. Enter the key again in Settings.");
        // Each malformed key contains this word, so finding it would mean part of the key had
        // leaked into the notice.
        EXPECT_FALSE(notice.body.contains(QStringLiteral("secret")));
        clock().advance(2000);
        EXPECT_EQ(state(), RecordingState::idle());
    }
    EXPECT_TRUE(http.requests().isEmpty());
}

// An upload that fails, with the service down or unreachable, keeps what was said: the recording and
// a history item that says it failed, which Re-transcribe turns into the words once an engine answers.
TEST_F(CloudDictationTest, AFailedUploadKeepsTheRecordingForReTranscription)
{
    settings().setDeepgramLiveEnabled(false);
    // Kept even when the user keeps no audio: it is the only copy of what was said.
    settings().setKeepAudioHistory(false);
    // Both addresses refuse connections, so this service fails before any HTTP answer exists,
    // whereas the other case fails with a 503.
    HttpGroqTranscriptionService unreachable { network, AppSettings::shared(),
        HttpGroqTranscriptionService::Options { LocalHttpServer::unreachableUrl(QString()),
            LocalHttpServer::unreachableUrl(QStringLiteral("/x")), 300'000 } };
    struct Case
    {
        const char* name;
        HttpGroqTranscriptionService* service;
        // Re-transcribed by the same service once it answers, else with System Speech.
        bool retryInTheCloud;
    };
    const Case cases[] = { { "server error", &groq, true }, { "connection refused", &unreachable, false } };
    // A real store on disk takes the place of the fixture's history here, because the test has to
    // read the kept audio file back.
    TranscriptionHistoryStore stored({ defaults(), env.path(QStringLiteral("Recordings")), {} });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stored.clearAll();
        // Rebuilt for each case, since the Groq service and the history are handed over when the
        // coordinator is made.
        coordinator = makeDictationCoordinator([&](Swapped& services) {
            services.groq = c.service;
            services.deepgram = &deepgram;
            services.liveSessions = liveSessions.get();
            services.history = &stored;
        });
        http.setResponse(kGroqPath, { 503, R"({"error":{"message":"Service Unavailable"}})", "application/json", {} });
        notificationCenter.requests.clear();
        models.setCurrentModel(groqModel());
        startTake();
        // Either reason satisfies the pattern: the server's own message in the first case, the
        // socket's in the second.
        ExpectQtWarning logged(QStringLiteral("Service Unavailable|Connection refused"));
        coordinator->toggleDictation();
        ASSERT_TRUE(waitUntil([&] { return state().is(RecordingState::Case::error); }));
        runAllQueuedWork();
        EXPECT_EQ(logged.matched(), 2);

        ASSERT_EQ(notificationCenter.requests.size(), 1);
        const NotificationContent& notice = notificationCenter.requests.last().content;
        EXPECT_EQ(notice.title, "Transcription Failed");
        // The first line is the reason and the second tells the user where to retry. The reason is
        // reused below to work out the text of the failed history item.
        const QStringList body = notice.body.split('\n');
        ASSERT_EQ(body.size(), 2) << notice.body.toStdString();
        EXPECT_EQ(body[1], "The recording was kept in History: use Re-transcribe there to try again.");

        ASSERT_EQ(stored.transcriptions().size(), 1);
        const TranscriptionHistoryItem failed = stored.transcriptions().first();
        EXPECT_TRUE(failed.transcriptionFailed());
        EXPECT_EQ(failed.text, DictationDelivery::failedTakeText(body[0]));
        EXPECT_TRUE(failed.text.startsWith("Transcription failed: ")) << failed.text.toStdString();
        EXPECT_EQ(failed.processingMetadata->transcriptionProvider, "Groq");
        ASSERT_TRUE(failed.audioFilePath);
        QFile recording(*failed.audioFilePath);
        ASSERT_TRUE(recording.open(QIODevice::ReadOnly));
        // The saved file must match the capture byte for byte, or a retry would work on different
        // audio.
        EXPECT_EQ(recording.readAll(), *audio.stopResult);
        // Nothing typed, announced or counted as dictated words.
        EXPECT_TRUE(log.filter("TextInsertionManager.insert").isEmpty()) << log.join(", ").toStdString();
        EXPECT_TRUE(log.filter("recordTranscription").isEmpty()) << log.join(", ").toStdString();
        clock().advance(2000);
        EXPECT_EQ(state(), RecordingState::idle());

        // What the History page's Re-transcribe does with the item.
        std::optional<RetranscriptionResult> result;
        // Kept apart from the result because the callback may bring an empty one: the wait ends on
        // any answer, and the next check tells success from failure.
        bool answered = false;
        if (c.retryInTheCloud)
            http.setResponse(kGroqPath, json(R"({"text":"the words I said"})"));
        else
            models.setCurrentModel(appleSpeechModel());
        // Taken before the request so that the check below proves this retry, and not an earlier
        // take, asked the local engine.
        const qsizetype engineRequests = transcription.transcribeCompletions.size();
        coordinator->retranscribe(failed, [&](std::optional<RetranscriptionResult> r) {
            result = std::move(r);
            answered = true;
        });
        if (!c.retryInTheCloud) {
            ASSERT_EQ(transcription.transcribeCompletions.size(), engineRequests + 1);
            // The fake engine answers only when its stored completion is called, so without this
            // the wait below would never end.
            transcription.transcribeCompletions.last()(QStringLiteral("the words I said"));
        }
        ASSERT_TRUE(waitUntil([&] { return answered; }));
        ASSERT_TRUE(result);
        // Addressed by the failed item's id: the item is changed in place, losing its failed mark
        // but keeping its audio file.
        stored.applyRetranscription(failed.id, result->text, result->rawTranscriptionText, result->processingMetadata);
        const TranscriptionHistoryItem retried = stored.transcriptions().first();
        EXPECT_EQ(retried.text, "the words I said");
        EXPECT_FALSE(retried.transcriptionFailed());
        EXPECT_EQ(retried.audioFilePath, failed.audioFilePath);
        runAllQueuedWork();
        // The coordinator points at the local store and the unreachable service, so it must be
        // gone before they are destroyed at the end of the test.
        coordinator.reset();
    }
}

TEST_F(CloudDictationTest, StopActsOnlyOnARecordingAndAnEndedTakeLetsItsStreamGo)
{
    // Outside a recording a stop changes nothing.
    log.clear();
    coordinator->stopDictation();
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();

    // A take given up while its audio is still being converted: the stream is closed unfinished.
    startLiveTake();
    // Holds the audio conversion back, so the stop leaves the take in processing until open() is
    // called.
    audio.conversion.closed = true;
    coordinator->toggleDictation();
    EXPECT_EQ(state(), RecordingState::processing());
    log.clear();
    // stopDictation does nothing during processing, whereas toggleDictation at the same point
    // gives the take up and returns to idle.
    coordinator->stopDictation();
    EXPECT_TRUE(log.filter("AudioManager").isEmpty());
    coordinator->toggleDictation();
    EXPECT_EQ(state(), RecordingState::idle());
    audio.conversion.open();
    ASSERT_TRUE(waitUntil([&] { return live.connection(0).ended; }));
    EXPECT_FALSE(live.connection(0).textMessages.contains(kCloseStream));
    // 1001 is the WebSocket code for "going away". With no close message sent before it, this
    // marks a stream that was abandoned and not finished.
    EXPECT_EQ(live.connection(0).closeCodeFromClient, 1001);

    // A quick tap's take is discarded: no transcript, no recorded audio, the stream cancelled. A
    // block still on its way to the main thread then, and one the capture hands over later, are dropped.
    startLiveTake();
    ASSERT_EQ(live.connections().size(), 2u);
    const std::vector<std::vector<float>> block { std::vector<float>(1600, 0.5f) };
    feedFromCaptureThread(block);
    // Saved before the stop and put back afterwards, which imitates a capture thread that still
    // holds the old hook when the take is over.
    const AudioManager::BufferCallback lateHook = audio.onWhisperAudioBuffer;
    coordinator->stopQuietly();
    runAllQueuedWork();
    audio.onWhisperAudioBuffer = lateHook;
    feedFromCaptureThread(block);
    runAllQueuedWork();
    ASSERT_TRUE(waitUntil([&] { return live.connection(1).ended; }));
    // Neither the block queued before the stop nor the late one may reach the server.
    EXPECT_TRUE(live.connection(1).audioFrames.isEmpty());
    EXPECT_FALSE(live.connection(1).textMessages.contains(kCloseStream));
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_FALSE(coordinator->take());
    EXPECT_TRUE(log.filter("playStopSound").isEmpty());
    EXPECT_TRUE(http.requests().isEmpty());
    EXPECT_TRUE(usage.recorded.isEmpty());
    EXPECT_TRUE(history.transcriptions().isEmpty());
}

TEST_F(CloudDictationTest, SilentUploadTakeIsDroppedByTheVoiceActivityGate)
{
    settings().setDeepgramLiveEnabled(false);
    // The gate is on and nothing is scripted as speech, so the take ends with a notice before any
    // upload. The live test uses the same switch and passes, because there the stream decides.
    vad.scriptedConfig.enabled = true;
    models.setCurrentModel(groqModel());
    startTake();
    coordinator->toggleDictation();
    runAllQueuedWork();
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_EQ(
        notices().last(), "No Speech Detected | The recording didn't contain any clear speech. Please try again.");
    EXPECT_TRUE(http.requests().isEmpty());
}

// The take is abandoned only after all its audio has been sent, so the usage must be recorded even
// though the text is thrown away.
TEST_F(CloudDictationTest, LiveStreamUsedByATakeGivenUpDuringItsCloseIsStillMetered)
{
    struct Case
    {
        QByteArray closing;
        QString disposition;
    };
    // The outcome follows what the stream returned: real words give streamed, while blanks give
    // batchFallback even though no upload follows a cancelled take.
    const Case cases[] = {
        { LocalLiveTranscriptionServer::resultMessage(QStringLiteral("every word"), true), "streamed" },
        { LocalLiveTranscriptionServer::resultMessage(QStringLiteral("  "), true), "batchFallback" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disposition.toStdString());
        usage.recorded.clear();
        // Read before the start, while the count still equals the index of the connection about to
        // open; each row adds one.
        const int index = static_cast<int>(live.connections().size());
        startLiveTake();
        feedFromCaptureThread({ std::vector<float>(1600, 0.25f) });
        live.closingMessages = { c.closing };
        coordinator->toggleDictation();
        // Seeing the close message proves the stream is in its closing wait. Giving up any earlier
        // would cancel the stream, a case the stop test covers.
        ASSERT_TRUE(waitUntil([&] { return live.connection(index).textMessages.contains(kCloseStream); }));
        // The user gives the take up while the stream's last results are on their way.
        coordinator->toggleDictation();
        EXPECT_EQ(state(), RecordingState::idle());
        runAllQueuedWork();
        // Lets the closing wait end after the take is gone; the second drain then runs whatever
        // that end has queued before the record is checked.
        clock().advance(900);
        runAllQueuedWork();

        // The stream carried the whole take, so its seconds count; nothing is uploaded or kept.
        ASSERT_EQ(usage.recorded.size(), 1);
        EXPECT_EQ(usage.recorded.first(),
            (UsageRecord { "Deepgram", "nova-3", 3.0, clock().now().addMSecs(-3000), c.disposition }));
        EXPECT_TRUE(http.requests().isEmpty());
        EXPECT_TRUE(history.transcriptions().isEmpty());
        EXPECT_EQ(state(), RecordingState::idle());
    }
}
