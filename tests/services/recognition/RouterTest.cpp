/*
 * Checks which speech backend a recording is sent to and what comes back as the outcome. A test
 * picks a model id in the shared settings, hands the engine a fixed recording, and plays the
 * backend's part by presetting a result, answering a recognizer task or invoking a stored
 * completion. Outcomes gather in one list that outlives a single call, so tests clear it before
 * counting again. Square brackets around an expected text mark the router's own correction step;
 * text without them has skipped it.
 */
#include "EngineFixture.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>

namespace {

using Kind = TranscriptionEngine::TranscriptionError::Case;
// Exactly 27 bytes long, the number that the expected backend calls below spell out. Changing the
// text means changing those strings too.
const QByteArray kRecording("RIFF....some recorded audio");

// Without a name the id doubles as the name. Entries whose name differs from the id let a test
// tell a match by name from a match by id.
AIModel catalogEntry(const QString& id, AIModelBackend backend, const QString& name = {})
{
    AIModel model;
    model.id = id;
    model.backend = backend;
    model.name = name.isEmpty() ? id : name;
    return model;
}

// A failed outcome turns into text such as "<failure 3>", so a comparison shows the error kind
// instead of reading a value that is not there.
QString routedText(const TranscriptionOutcome& outcome)
{
    return outcome.hasValue() ? outcome.value() : QStringLiteral("<failure %1>").arg(int(outcome.error().kind()));
}

// Names of the plain files left in the runtime directory; an empty list is how the tests see that
// no recording stayed behind.
QStringList transcriptionFiles()
{
    return QDir(AppPaths::runtimeDir()).entryList(QDir::Files);
}

} // namespace

class RouterTest : public EngineFixture
{
protected:
    RouterTest()
    {
        // Small stands before base here, while the fallback test installs them the other way
        // round, so the two orders can be told apart.
        models.setAvailableModels({ catalogEntry("apple-speech", AIModelBackend::appleSpeech),
            catalogEntry("whisper-small", AIModelBackend::whisper, "Whisper Small"),
            catalogEntry("whisper-base", AIModelBackend::whisper, "Whisper Base"),
            catalogEntry("parakeet-tdt-0.6b-v3", AIModelBackend::parakeet),
            catalogEntry("groq-whisper-large-v3-turbo", AIModelBackend::groq),
            catalogEntry("deepgram-nova", AIModelBackend::deepgram),
            catalogEntry("sensevoice-small", AIModelBackend::senseVoice),
            catalogEntry("paraformer-zh", AIModelBackend::paraformer),
            catalogEntry("openai-compatible", AIModelBackend::openAI) });
    }
    void select(const QString& id) { AppSettings::shared().setDefaultTranscriptionModel(id); }
    void route() { engine().transcribe(kRecording, collect()); }
    // Lets coroutine routes and queued work run.
    void settle()
    {
        // One pass can queue work for the next, hence several. processEvents does not wait for
        // work that has yet to be queued, so the loop ends even when nothing happens.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(RouterTest, ModelsWithoutARouteOfTheirOwnGoToSystemSpeech)
{
    models.usableModelIds = {}; // no Whisper model is usable
    // Covers the system model itself, an id missing from the catalogue, a Whisper model that is
    // not usable, and three backends that end up at system speech as well.
    for (const char* id : { "apple-speech", "not-in-the-catalog", "whisper-small", "sensevoice-small", "paraformer-zh",
             "openai-compatible" }) {
        SCOPED_TRACE(id);
        outcomes.clear();
        select(QString::fromLatin1(id));
        route();
        ASSERT_FALSE(recognizer->tasks.isEmpty());
        recognizer->tasks.last()->answer(QStringLiteral("spoken words"), true);
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_EQ(routedText(outcomes[0]), QStringLiteral("[spoken words]"));
    }
    // Six ids give six file recognitions, yet the single locale entry shows that one recognizer
    // served them all.
    EXPECT_EQ(recognizer->count(QStringLiteral("recognizeFile")), 6);
    EXPECT_TRUE(whisper.calls.isEmpty());
    EXPECT_EQ(recognizerLocales, QStringList { QStringLiteral("en-US") });
}

TEST_F(RouterTest, AnEmptyRecordingFailsBeforeAnythingIsRead)
{
    select("groq-whisper-large-v3-turbo");
    engine().transcribe(QByteArray(), collect());
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].error().kind(), Kind::noAudioData);
    EXPECT_TRUE(groq.calls.isEmpty());
}

TEST_F(RouterTest, CloudRoutesNeedAKeyAndGetTheLanguageCode)
{
    // No key is set yet. The failure is expected straight after the call, without running the
    // event loop, and neither service may be contacted.
    for (const char* id : { "groq-whisper-large-v3-turbo", "deepgram-nova" }) {
        outcomes.clear();
        select(QString::fromLatin1(id));
        route();
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_EQ(outcomes[0].error().kind(), Kind::unavailable);
    }
    EXPECT_TRUE(groq.calls.isEmpty());
    EXPECT_TRUE(deepgram.calls.isEmpty());

    AppSettings& settings = AppSettings::shared();
    settings.setGroqAPIKey(QStringLiteral("gsk_key"));
    settings.setDeepgramAPIKey(QStringLiteral("dg-key"));
    groq.result = QStringLiteral("groq text");
    deepgram.result = QStringLiteral("deepgram text");
    outcomes.clear();
    // The same model is routed twice: with detection on no language is passed, and with detection
    // off "de-DE" is cut to "de".
    settings.setAutoDetectLanguage(true);
    select("groq-whisper-large-v3-turbo");
    route();
    settings.setAutoDetectLanguage(false);
    settings.setPreferredLanguage(QStringLiteral("de-DE"));
    route();
    select("deepgram-nova");
    route();
    settle();
    EXPECT_EQ(groq.calls,
        QStringList({ "Groq.transcribe(27 bytes, <none>, gsk_key)", "Groq.transcribe(27 bytes, de, gsk_key)" }));
    EXPECT_EQ(
        deepgram.calls, QStringList { "Deepgram.transcribe(27 bytes, nova-2, de, punctuate on, diarize off, dg-key)" });
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_EQ(routedText(outcomes[0]), QStringLiteral("[groq text]"));
    EXPECT_EQ(routedText(outcomes[2]), QStringLiteral("[deepgram text]"));

    outcomes.clear();
    // The service's error is wrapped: the kind becomes recognitionError, while the underlying
    // message keeps the detail "down" behind the text for its case.
    groq.result = unexpected(GroqTranscriptionService::GroqError(
        GroqTranscriptionService::GroqError::Case::networkError, QStringLiteral("down")));
    select("groq-whisper-large-v3-turbo");
    route();
    settle();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].error().kind(), Kind::recognitionError);
    EXPECT_EQ(outcomes[0].error().underlying().message, QStringLiteral("Network error: down"));
}

// Automatic detection wins over a set language and gives no value at all. An empty setting with
// detection off is different: it gives a value that holds an empty string, which a caller testing
// for nullopt will treat as a language.
TEST(CloudLanguageCodeTest, FollowsTheLanguageSettings)
{
    EXPECT_EQ(CloudBatchTranscription::languageCode(true, "de-DE"), std::nullopt);
    EXPECT_EQ(CloudBatchTranscription::languageCode(false, "en-US"), QStringLiteral("en"));
    EXPECT_EQ(CloudBatchTranscription::languageCode(false, "fr"), QStringLiteral("fr"));
    EXPECT_EQ(CloudBatchTranscription::languageCode(false, ""), QString());
}

TEST_F(RouterTest, AFailedParakeetRunFallsBackToTheFirstUsableInstalledWhisperModel)
{
    select("parakeet-tdt-0.6b-v3");
    parakeet.available = true;
    // The selected model counts as loaded already, so the run goes directly to transcription and
    // its preset failure.
    parakeet.loadedModelID = QStringLiteral("parakeet-tdt-0.6b-v3");
    parakeet.transcribeResult = unexpected(Error(QStringLiteral("Parakeet failed"), 3));
    models.setInstalledModels({ catalogEntry("whisper-base", AIModelBackend::whisper, "Whisper Base"),
        catalogEntry("whisper-small", AIModelBackend::whisper, "Whisper Small") });

    // Without a usable Whisper model the Parakeet error is reported.
    route();
    settle();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].error().kind(), Kind::recognitionError);
    EXPECT_EQ(outcomes[0].error().underlying().message, QStringLiteral("Parakeet failed"));

    outcomes.clear();
    models.usableModelIds = { "whisper-base", "whisper-small" };
    route();
    settle();
    // Both Whisper models are usable now, and whisper-base is taken because it leads the installed
    // list, although the catalogue puts whisper-small first.
    EXPECT_EQ(whisper.calls, QStringList { "WhisperEngine.loadModel(whisper-base)" });
    ASSERT_EQ(whisper.loadCompletions.size(), 1);
    // An empty result means the load succeeded. Transcription must start from within this
    // completion, as the event loop is not run again before the check.
    whisper.loadCompletions[0]({});
    ASSERT_EQ(whisper.transcribeCompletions.size(), 1);
    WhisperTranscriptionResult result;
    result.outputText = QStringLiteral("whisper text");
    whisper.transcribeCompletions[0](result);
    ASSERT_EQ(outcomes.size(), 1);
    // Whisper's text has been corrected by the Whisper engine already.
    EXPECT_EQ(routedText(outcomes[0]), QStringLiteral("whisper text"));
}

// No loaded model id is set, so the route has to load first and may transcribe after the load
// completion reports success. The text then gets the router's correction step, unlike Whisper's.
TEST_F(RouterTest, ParakeetLoadsItsModelWhenAnotherIsLoaded)
{
    select("parakeet-tdt-0.6b-v3");
    WhisperTranscriptionResult heard;
    heard.outputText = QStringLiteral("parakeet text");
    parakeet.transcribeResult = heard;
    route();
    ASSERT_EQ(parakeet.loadCompletions.size(), 1);
    parakeet.loadCompletions[0]({});
    settle();
    EXPECT_EQ(parakeet.calls,
        QStringList({ "ParakeetEngine.loadModel(parakeet-tdt-0.6b-v3)", "ParakeetEngine.transcribe(27 bytes)" }));
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(routedText(outcomes[0]), QStringLiteral("[parakeet text]"));
}

TEST_F(RouterTest, TheWhisperRouteUsesALoadedModelOfTheSameNameAndReportsFailuresAlike)
{
    select("whisper-small");
    models.usableModelIds = { "whisper-small" };
    whisper.available = true;
    // This is the catalogue name, not the id "whisper-small". The match on it is what spares the
    // load, leaving a single transcribe call.
    whisper.loadedName = QStringLiteral("Whisper Small");
    route();
    EXPECT_EQ(whisper.calls, QStringList { "WhisperEngine.transcribe(27 bytes)" });
    // Whisper's own noAudioData is reported as processingError, not as the router's kind of the
    // same name. The unknown model id below ends in the same kind.
    whisper.transcribeCompletions[0](
        unexpected(WhisperEngine::WhisperError(WhisperEngine::WhisperError::Case::noAudioData)));
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].error().kind(), Kind::processingError);

    outcomes.clear();
    engine().transcribeWithWhisper(kRecording, QStringLiteral("no-such-model"), collect());
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].error().kind(), Kind::processingError);
}

TEST_F(RouterTest, FileRecognitionUsesAPrivateFileAndRemovesIt)
{
    select("apple-speech");
    route();
    ASSERT_EQ(recognizer->tasks.size(), 1);
    // The path is copied before the task is answered, because the file is expected to be gone
    // afterwards.
    const QString path = task(0).filePath;
    EXPECT_EQ(task(0).fileBytesAtStart, kRecording);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(AppPaths::runtimeDir()).absoluteFilePath());
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_TRUE(engine().isProcessing());
    // A partial answer updates the current text but delivers no outcome and keeps the engine
    // processing; the final one ends the run and removes the file.
    task(0).answer(QStringLiteral("partial"), false);
    EXPECT_EQ(engine().currentText(), QStringLiteral("partial"));
    task(0).answer(QStringLiteral("partial words"), true);
    EXPECT_FALSE(engine().isProcessing());
    EXPECT_FALSE(QFile::exists(path));

    // A reported error fails the recognition and leaves nothing behind either.
    route();
    task(1).fail(42);
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(routedText(outcomes[0]), QStringLiteral("[partial words]"));
    EXPECT_EQ(outcomes[1].error().kind(), Kind::recognitionError);
    // The recognizer's code 42 must survive inside the wrapped error.
    EXPECT_EQ(outcomes[1].error().underlying().code, 42);
    EXPECT_FALSE(engine().isProcessing());
    EXPECT_TRUE(transcriptionFiles().isEmpty());
}

// Permission is checked before the recording is written, so a refusal leaves neither a recognizer
// task nor a file to clean up.
TEST_F(RouterTest, FileRecognitionWithoutPermissionWritesNoFile)
{
    authorization = SystemSpeechRecognizer::AuthorizationStatus::denied;
    select("apple-speech");
    route();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].error().kind(), Kind::permissionDenied);
    EXPECT_TRUE(recognizer->tasks.isEmpty());
    EXPECT_TRUE(transcriptionFiles().isEmpty());
}
