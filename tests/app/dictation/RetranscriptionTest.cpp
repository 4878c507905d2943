/*
 * Transcribes a stored recording again through the coordinator and checks what comes back, what
 * the user is told and which engine was asked. The fixture writes a short recording into the
 * recordings folder and points a history item at it. The real Groq and Deepgram services send
 * their requests to a local HTTP server, while the other engines are doubles whose completions the
 * tests call. Each test chooses a current model and goes through the retranscribe() helper; a
 * request that fails hands its completion an empty optional, with the reason at most in a notice.
 */
#include "app/dictation/DictationFixture.h"
#include "services/recognition/HttpDeepgramTranscriptionService.h"
#include "services/recognition/HttpGroqTranscriptionService.h"
#include "support/LocalHttpServer.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

namespace {
const QString kGroqPath = QStringLiteral("/openai/v1/audio/transcriptions");
const QString kDeepgramPath = QStringLiteral("/v1/listen");
const QString kBlank = QStringLiteral("Re-Transcription Failed | No speech was recognised.");

LocalHttpServer::Response json(const QByteArray& body, int status = 200)
{
    return { status, body, "application/json", {} };
}

// Returns the value of the first form part whose header lines carry the quoted name. A body that
// is no form and a form without the field both give nullopt, so comparing with an expected value
// fails in either case.
std::optional<QString> formValue(const LocalHttpServer::Request& request, const QByteArray& name)
{
    const auto parts = LocalHttpServer::formParts(request);
    if (!parts)
        return std::nullopt;
    for (const LocalHttpServer::FormPart& part : *parts) {
        for (const QByteArray& line : part.headerLines) {
            if (line.contains("name=\"" + name + "\""))
                return QString::fromUtf8(part.value);
        }
    }
    return std::nullopt;
}
} // namespace

// A stored recording transcribed again with the current model, beside the session.
class RetranscriptionTest : public DictationFixture
{
protected:
    RetranscriptionTest()
    {
        // Members are initialised before this body runs, so both services already exist when their
        // addresses are handed over.
        coordinator = makeDictationCoordinator([this](Swapped& services) {
            services.groq = &groq;
            services.deepgram = &deepgram;
        });
        settings().setGroqAPIKey(QStringLiteral("gsk_key"));
        settings().setDeepgramAPIKey(QStringLiteral("dg-key"));
        // With detection off the language sent is predictable: "de-DE" has to reach the service as
        // "de".
        settings().setAutoDetectLanguage(false);
        settings().setPreferredLanguage(QStringLiteral("de-DE"));
        history.recordingsFolder = env.path(QStringLiteral("Recordings"));
        EXPECT_TRUE(QDir().mkpath(history.recordingsFolder));
        // The file is closed when this local goes out of scope at the end of the constructor, so
        // the bytes are on disk before a test reads them.
        QFile file(recording);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(audioBytes);
        item.id = QUuid::createUuid();
        item.duration = 4.5;
        item.text = item.originalText = item.rawTranscriptionText = QStringLiteral("the old text");
        item.audioFilePath = recording;
        // Only the rating is set in the earlier metadata. The cloud test expects it to survive a
        // new transcription while the other fields are filled afresh.
        TranscriptionProcessingMetadata earlier;
        earlier.qualityFeedback = TranscriptionQualityFeedback::worse;
        item.processingMetadata = earlier;
    }

    // Runs one request to its end; the completions it received.
    QList<std::optional<RetranscriptionResult>> retranscribe(const std::function<void()>& answer = {})
    {
        // A list rather than a single value, so that a completion called twice is noticed: callers
        // insist on a size of 1. The queue is drained after the first answer to give a second one
        // the chance to arrive.
        QList<std::optional<RetranscriptionResult>> results;
        coordinator->retranscribe(item, [&results](std::optional<RetranscriptionResult> result) { results << result; });
        // Runs directly after the request with no queued work in between, so an engine double must
        // already hold its completion by the time retranscribe() returns.
        if (answer)
            answer();
        // An EXPECT, because gtest's fatal assertions cannot be used in a function that returns a
        // value. Callers therefore check the size before they touch first().
        EXPECT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
        runAllQueuedWork();
        return results;
    }

    static AIModel groqModel()
    {
        return model("groq-whisper-large-v3-turbo", AIModelBackend::groq, ModelCategory::cloud, "Groq Turbo");
    }
    static AIModel deepgramModel()
    {
        return model("deepgram-nova-2", AIModelBackend::deepgram, ModelCategory::cloud, "Deepgram Nova");
    }

    static WhisperTranscriptionResult whisperResult(const QString& text)
    {
        WhisperTranscriptionResult result;
        result.outputText = result.originalText = text;
        return result;
    }

    // The order of these members matters: the services take the server's addresses and the network
    // manager while they are being constructed, so http and network have to come before them.
    LocalHttpServer http;
    QNetworkAccessManager network;
    // Groq's address is the server's root and xAI's is below /x, so the path of a request tells
    // which of the two was addressed.
    HttpGroqTranscriptionService groq { network, AppSettings::shared(),
        HttpGroqTranscriptionService::Options { http.url(QString()), http.url(QStringLiteral("/x")), 300'000 } };
    HttpDeepgramTranscriptionService deepgram { network,
        HttpDeepgramTranscriptionService::Options { http.url(QString()), 300'000 } };
    QString recording = env.path(QStringLiteral("Recordings/take.wav"));
    // 27 bytes long, the number the Whisper test expects in the engine's log entry.
    QByteArray audioBytes = QByteArray("RIFF....WAVE recorded audio");
    TranscriptionHistoryItem item;
};

TEST_F(RetranscriptionTest, CloudRouteReturnsTheServicesTextWithFreshMetadataAndLeavesTheSessionAlone)
{
    http.setResponse(kGroqPath, json(R"({"text":"the new text"})"));
    models.setCurrentModel(groqModel());
    // Time that passed before the request must not count. The test clock then stands still until
    // the answer, so both latencies are expected to be exactly 0.0.
    clock().advance(1000);

    const auto results = retranscribe();
    ASSERT_EQ(results.size(), 1);
    ASSERT_TRUE(results.first());
    const RetranscriptionResult& result = *results.first();
    EXPECT_EQ(result.text, "the new text");
    EXPECT_EQ(result.rawTranscriptionText, result.text);
    TranscriptionProcessingMetadata expected;
    expected.transcriptionProvider = QStringLiteral("Groq");
    expected.transcriptionModel = QStringLiteral("whisper-large-v3-turbo");
    expected.audioByteCount = audioBytes.size();
    expected.recordingDuration = 4.5;
    expected.transcriptionLatency = expected.totalLatency = 0.0;
    expected.qualityFeedback = TranscriptionQualityFeedback::worse;
    EXPECT_EQ(result.processingMetadata, expected);
    EXPECT_EQ(notices(), QStringList { "Re-Transcription Complete | Transcription updated with Groq Turbo." });

    ASSERT_EQ(http.requests().size(), 1);
    EXPECT_EQ(http.requests().first().body.contains(audioBytes), true);
    EXPECT_EQ(formValue(http.requests().first(), "language"), "de");
    EXPECT_EQ(state(), RecordingState::idle());
    // Neither a take nor a new history item appears: the text goes to the caller alone, who
    // decides what becomes of it.
    EXPECT_FALSE(coordinator->take());
    EXPECT_TRUE(history.transcriptions().isEmpty());

    // An xAI key is sent to xAI, and the result says so.
    http.setResponse(QStringLiteral("/x/v1/stt"), json(R"({"text":"from xai"})"));
    // The space in front checks that a key pasted with a blank is still recognised as one for xAI.
    settings().setGroqAPIKey(QStringLiteral(" xai-key"));
    const auto xai = retranscribe();
    ASSERT_EQ(xai.size(), 1);
    ASSERT_TRUE(xai.first());
    EXPECT_EQ(xai.first()->text, "from xai");
    EXPECT_EQ(xai.first()->processingMetadata.transcriptionProvider, "xAI Grok");
    EXPECT_EQ(xai.first()->processingMetadata.transcriptionModel, "stt");
    // The server keeps the requests of both calls, so the second one is the last of two.
    ASSERT_EQ(http.requests().size(), 2);
    EXPECT_EQ(http.requests().last().path, "/x/v1/stt");
}

TEST_F(RetranscriptionTest, BlankTranscriptIsAFailureOnEveryRoute)
{
    // A valid reply without any alternatives, which has to count as blank and not as a broken
    // answer.
    http.setResponse(kDeepgramPath, json(R"({"results":{"channels":[{"alternatives":[]}]}})"));
    models.usableModelIds.insert(whisperModel().id);
    whisper.available = true;
    // The engine already holds the chosen model, so the request goes straight to transcribing and
    // the row's answer finds a transcribe completion to call.
    whisper.loadedName = whisperModel().name;
    // Scripted ahead because the on-device row only completes the model's load; the double then
    // answers with this by itself. A space and a line break count as blank too.
    parakeet.transcribeResult = whisperResult(QStringLiteral(" \n"));
    struct Case
    {
        AIModel model;
        std::function<void()> answer;
        QStringList notices;
    };
    // Blank comes in a different form on each route: no alternatives at all, two spaces, an empty
    // string, and white space with a line break.
    const Case cases[] = {
        { deepgramModel(), {}, { kBlank } },
        { whisperModel(), [this] { whisper.transcribeCompletions.last()(whisperResult(QStringLiteral("  "))); },
            { kBlank } },
        { appleSpeechModel(), [this] { transcription.transcribeCompletions.last()(QString()); }, { kBlank } },
        // This route tells the user nothing, neither of success nor of failure.
        { parakeetModel(), [this] { parakeet.loadCompletions.last()({}); }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.id.toStdString());
        // Each row is compared with the full list of notices, so those of the row before must go
        // first.
        notificationCenter.requests.clear();
        models.setCurrentModel(c.model);
        const auto results = retranscribe(c.answer);
        ASSERT_EQ(results.size(), 1);
        EXPECT_FALSE(results.first());
        EXPECT_EQ(notices(), c.notices);
    }
}

TEST_F(RetranscriptionTest, FailuresEndTheRequestWithoutAResult)
{
    // Any request that reaches the server is refused, which is what the "rejected key" row relies
    // on.
    http.setResponse(kGroqPath, json(R"({"error":{"message":"Invalid API Key"}})", 401));
    struct Case
    {
        QString name;
        std::function<void()> setUp;
        std::function<void()> answer;
        // Empty: none; ending in a space: the start of a notice whose body goes on.
        QString notice;
    };
    const Case cases[] = {
        { "no audio path", [this] { item.audioFilePath.reset(); }, {}, {} },
        { "file gone", [this] { item.audioFilePath = env.path("Recordings/gone.wav"); }, {}, {} },
        { "no model", [this] { models.setCurrentModel(std::nullopt); }, {},
            "Re-Transcription Failed | Please select a transcription model first." },
        { "empty key", [this] { settings().setGroqAPIKey(QString()); }, {}, {} },
        { "rejected key", {}, {}, "Re-Transcription Failed | " },
        { "whisper load",
            [this] {
                // The engine holds another model than the chosen one, so a load is asked for and
                // the row's answer can make it fail.
                models.setCurrentModel(whisperModel());
                whisper.loadedName = QStringLiteral("Whisper Tiny");
            },
            [this] {
                whisper.loadCompletions.last()(unexpected(WhisperEngine::WhisperError(
                    WhisperEngine::WhisperError::Case::modelLoadFailed, Error(QStringLiteral("bad file")))));
            },
            "Re-Transcription Failed | Failed to load model: " },
        { "system speech", [this] { models.setCurrentModel(appleSpeechModel()); },
            [this] {
                transcription.transcribeCompletions.last()(unexpected(TranscriptionEngine::TranscriptionError(
                    TranscriptionEngine::TranscriptionError::Case::noAudioData)));
            },
            "Re-Transcription Failed | " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        notificationCenter.requests.clear();
        // Puts back what an earlier row may have changed, before setUp breaks one thing for this
        // row. Without it the missing path of the first row would make all later rows fail for the
        // wrong reason.
        item.audioFilePath = recording;
        settings().setGroqAPIKey(QStringLiteral("gsk_key"));
        models.setCurrentModel(groqModel());
        whisper.available = true;
        if (c.setUp)
            c.setUp();
        // Requests add up over the rows, so only the difference counts.
        const qsizetype before = http.requests().size();
        const auto results = retranscribe(c.answer);
        ASSERT_EQ(results.size(), 1);
        EXPECT_FALSE(results.first());
        if (c.notice.isEmpty()) {
            EXPECT_TRUE(notices().isEmpty()) << notices().join(", ").toStdString();
        } else {
            ASSERT_EQ(notices().size(), 1);
            // "Re-Transcription Failed | Failed to load model: " ends in a space, so the notice
            // must start with it and be longer: a cause has to follow, whatever its wording.
            if (c.notice.endsWith(' ')) {
                EXPECT_TRUE(notices().first().startsWith(c.notice)) << notices().first().toStdString();
                EXPECT_GT(notices().first().size(), c.notice.size());
            } else {
                EXPECT_EQ(notices().first(), c.notice);
            }
        }
        // Only the rejected key needs the server to find out. The other rows must fail without
        // sending it anything.
        if (c.name != "rejected key") {
            EXPECT_EQ(http.requests().size(), before);
        }
    }
}

// The path comes from stored data, which may have been edited: only the recordings folder is read.
TEST_F(RetranscriptionTest, AFileOutsideTheRecordingsFolderIsNeverRead)
{
    // The server would answer gladly, so a file that got past the folder check would show up as a
    // result.
    http.setResponse(kGroqPath, json(R"({"text":"the secret"})"));
    models.setCurrentModel(groqModel());
    const QString folder = history.recordingsFolder;
    const QString secret = env.path("secret.wav");
    // The same bytes are reachable in several ways: directly, as a copy in a second folder,
    // through a link to the file and through a link to that folder. Both links lie inside the
    // recordings folder.
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF....WAVE not a recording of ours");
    file.close();
    ASSERT_TRUE(QDir().mkpath(env.path("elsewhere")));
    ASSERT_TRUE(QFile::copy(secret, env.path("elsewhere/secret.wav")));
    ASSERT_TRUE(QFile::link(secret, folder + "/link.wav"));
    ASSERT_TRUE(QFile::link(env.path("elsewhere"), folder + "/linked"));

    // Comparing the text of a path is not enough. "linked/../secret.wav" shortens to a file inside
    // the folder, yet a file system that follows the link first ends up beside "elsewhere", where
    // secret.wav lies. The last entry names the real recording, but by a relative path, and is
    // refused as well.
    const QStringList paths { secret, folder + "/../secret.wav", folder + "/link.wav", folder + "/linked/secret.wav",
        folder + "/linked/../secret.wav", QStringLiteral("Recordings/take.wav") };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        notificationCenter.requests.clear();
        item.audioFilePath = path;
        const auto results = retranscribe();
        ASSERT_EQ(results.size(), 1);
        EXPECT_FALSE(results.first());
        EXPECT_EQ(notices(),
            QStringList { "Re-Transcription Failed | The recording is not in Sayloren's recordings folder, so it was "
                          "not read." });
    }
    // Checked once for all rows, as the server's list is not cleared between them.
    EXPECT_TRUE(http.requests().isEmpty());
}

TEST_F(RetranscriptionTest, WhisperRouteLoadsTheCurrentModelOnlyWhenTheEngineHoldsAnother)
{
    models.usableModelIds.insert(whisperModel().id);
    models.setCurrentModel(whisperModel());
    whisper.available = true;
    // The first name is the chosen model's own, so nothing needs loading; the second is another
    // model's, so a load has to come first.
    for (const QString& loaded : { QStringLiteral("Whisper Small"), QStringLiteral("Whisper Tiny") }) {
        SCOPED_TRACE(loaded.toStdString());
        log.clear();
        notificationCenter.requests.clear();
        whisper.loadedName = loaded;
        const auto results = retranscribe([&] {
            // Completes a load only if this pass asked for one, which the log shows because it was
            // cleared at the start of the pass.
            if (!whisper.loadCompletions.isEmpty() && log.contains("WhisperEngine.loadModel(whisper-small)"))
                whisper.loadCompletions.last()({});
            // Transcribing must have begun by now, either at once or from within the load's
            // completion. A failed ASSERT leaves only this lambda, but that is enough to keep
            // last() away from an empty list.
            ASSERT_FALSE(whisper.transcribeCompletions.isEmpty());
            whisper.transcribeCompletions.last()(whisperResult(QStringLiteral("whisper heard this")));
        });
        // The exact list also fails on a needless load or a second transcription.
        const QStringList expectedCalls = loaded == whisperModel().name
            ? QStringList { "WhisperEngine.transcribe(27 bytes)" }
            : QStringList { "WhisperEngine.loadModel(whisper-small)", "WhisperEngine.transcribe(27 bytes)" };
        EXPECT_EQ(log.filter("WhisperEngine"), expectedCalls);
        ASSERT_EQ(results.size(), 1);
        ASSERT_TRUE(results.first());
        EXPECT_EQ(results.first()->text, "whisper heard this");
        EXPECT_EQ(results.first()->processingMetadata.transcriptionProvider, "Local Whisper");
        // The local route reports the model's display name, where the cloud routes report the
        // service's own model name, such as "whisper-large-v3-turbo".
        EXPECT_EQ(results.first()->processingMetadata.transcriptionModel, "Whisper Small");
        EXPECT_EQ(notices(), QStringList { "Re-Transcription Complete | Transcription updated with Whisper Small." });
    }
}
