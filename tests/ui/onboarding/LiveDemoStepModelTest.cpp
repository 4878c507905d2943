/*
 * Drives the live demo's model through whole takes without sound or a recognizer. One
 * toggleRecording() starts a take and the next stops it; the audio then goes to the fake engine,
 * which keeps the completion until the test calls it with a result. Between those two moments the
 * model is processing, and afterwards its text, caption and buttons show the outcome. The fakes
 * log their calls by name, so the tests can also check what was asked for and in which format.
 * Time moves only when a test advances the manual clock.
 */
#include "ui/onboarding/LiveDemoStepModel.h"

#include "platform/NotificationCenter.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioServices.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakeRecognitionEngines.h"
#include "support/fakes/ManualClock.h"

#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

using Result = Expected<QString, TranscriptionEngine::TranscriptionError>;
using TranscriptionError = TranscriptionEngine::TranscriptionError;

// Answers the authorization request with `answer`, whatever the current authorization says.
class AskingTranscriptionEngine : public FakeTranscriptionEngine
{
public:
    // Kept apart from permissionGranted, so a case can start unauthorized and still be granted
    // when asked.
    bool answer = false;
    void requestPermission(std::function<void(bool)> completion) override
    {
        record(QStringLiteral("TranscriptionEngine.requestPermission"));
        // Answers before returning, so the stop that asked has already gone on to transcribe or
        // given up when toggleRecording() returns.
        completion(answer);
    }
};

class LiveDemoStepModelTest : public ::testing::Test
{
protected:
    FakeAudioManager audio;
    AskingTranscriptionEngine transcription;
    FakeModelManager models;
    NotificationCenter notifications;
    ManualClock clock;
    // Must stay the last member: its initializer passes the fakes above by reference, and being
    // destroyed first it never outlives them.
    std::unique_ptr<LiveDemoStepModel> model = makeModel();

    std::unique_ptr<LiveDemoStepModel> makeModel()
    {
        return std::make_unique<LiveDemoStepModel>(audio, transcription, models, notifications, clock);
    }

    // A take started and stopped by hand, returning `bytes` of audio.
    void recordTake(std::optional<QByteArray> bytes = QByteArray(320, 'a'))
    {
        // The default of 320 bytes is what the expected "transcribe(320 bytes)" entries below
        // refer to.
        audio.stopResult = std::move(bytes);
        model->toggleRecording();
        // A failed ASSERT in a helper leaves only the helper, so the calling test would still run
        // on.
        ASSERT_TRUE(model->isRecording());
        model->toggleRecording();
    }
};

// One stopped take: the model and authorization it starts from, the audio it yields and what must
// be seen afterwards.
struct StopCase
{
    const char* name;
    std::optional<AIModel> current;
    std::optional<QByteArray> audio;
    bool authorized;
    bool authorizationAnswer;
    // Nothing when the take must end without reaching the engine, in which case no completion is
    // expected or called.
    std::optional<Result> result;
    // The audio calls come first and the engine's calls after them, each list in its own order.
    QStringList expectedCalls;
    QString text;
    QString caption;
};

AIModel speechModel(const QString& id, const QString& name, AIModelBackend backend, ModelCategory category)
{
    AIModel m = menuModel(id, name, category);
    m.backend = backend;
    return m;
}

TEST_F(LiveDemoStepModelTest, StopChoosesTheFormatByModelAndShowsTheOutcome)
{
    const AIModel whisper = speechModel("ggml-base.en", "Whisper Base", AIModelBackend::whisper, ModelCategory::local);
    const AIModel cloud = speechModel("groq-whisper", "Groq Whisper", AIModelBackend::groq, ModelCategory::cloud);
    const AIModel system = LiveDemoStepModel::fallbackModel();
    const QString start = "AudioManager.startRecording";
    const QString transcribe = "TranscriptionEngine.transcribe(320 bytes)";
    const QString ask = "TranscriptionEngine.requestPermission";
    const Result failure = Result(unexpected(TranscriptionError::recognitionError(Error { "Recognizer crashed" })));

    // Authorization matters only to the system recognizer: the cloud and white space rows are
    // unauthorized too, yet expect no permission request. White space is judged but not trimmed,
    // so "  hi \n" is shown as it came, while " \n\t " counts as no words and gets a message
    // instead.
    const StopCase cases[] = {
        { "no model falls back to the system recognizer", std::nullopt, QByteArray(320, 'a'), true, true,
            Result(QString("hello there")), { start, "AudioManager.stopRecording(appleSpeech)", transcribe },
            "hello there", "Transcribed successfully using System Speech!" },
        { "cloud keeps surrounding spaces", cloud, QByteArray(320, 'a'), false, false, Result(QString("  hi \n")),
            { start, "AudioManager.stopRecording(cloud)", transcribe }, "  hi \n",
            "Transcribed successfully using Groq Whisper!" },
        { "only white space", whisper, QByteArray(320, 'a'), false, false, Result(QString(" \n\t ")),
            { start, "AudioManager.stopRecording(whisper)", transcribe }, "No words were detected",
            "Audio captured but no speech recognized." },
        { "failure", whisper, QByteArray(320, 'a'), true, true, failure,
            { start, "AudioManager.stopRecording(whisper)", transcribe }, "Failed to transcribe.",
            "Error: Recognizer crashed" },
        { "no audio", whisper, std::nullopt, true, true, std::nullopt, { start, "AudioManager.stopRecording(whisper)" },
            "No audio was captured", "No audio was captured" },
        { "system recognizer denied", system, QByteArray(320, 'a'), false, false, std::nullopt,
            { start, "AudioManager.stopRecording(appleSpeech)", ask }, "Speech permission needed.",
            "System Speech is not available on this computer. You can continue." },
        { "system recognizer granted transcribes the same take", system, QByteArray(320, 'a'), false, true,
            Result(QString("words")), { start, "AudioManager.stopRecording(appleSpeech)", ask, transcribe }, "words",
            "Transcribed successfully using System Speech!" },
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        audio.calls.clear();
        transcription.calls.clear();
        // A completion left over from an earlier row would break the count of one below and could
        // be called in place of this row's.
        transcription.transcribeCompletions.clear();
        models.setCurrentModel(c.current);
        transcription.permissionGranted = c.authorized;
        transcription.answer = c.authorizationAnswer;
        // The new model is built before the assignment destroys the old one, so for a moment both
        // exist on the same fakes.
        model = makeModel();

        recordTake(c.audio);
        if (c.result) {
            ASSERT_EQ(transcription.transcribeCompletions.size(), 1);
            EXPECT_TRUE(model->isProcessing());
            EXPECT_FALSE(model->isRecordButtonEnabled());
            transcription.transcribeCompletions.first()(*c.result);
        }
        // Joins two separate logs, so this does not check how audio calls and engine calls
        // interleave.
        EXPECT_EQ(audio.calls + transcription.calls, c.expectedCalls);
        EXPECT_FALSE(model->isProcessing());
        EXPECT_TRUE(model->isRecordButtonEnabled());
        EXPECT_EQ(model->transcriptionText(), c.text);
        EXPECT_EQ(model->transcriptionCaption(), c.caption);
        // Every outcome opens Continue, failures and denied permission included, so a broken setup
        // cannot hold the user on this step.
        EXPECT_TRUE(model->showsContinue());
        EXPECT_FALSE(model->showsSkip());
    }
}

TEST_F(LiveDemoStepModelTest, StatusAndControlsFollowTheTake)
{
    EXPECT_EQ(model->statusText(), "Tap the mic and speak");
    EXPECT_EQ(model->transcriptDisplayText(), "Your words will appear here…");
    EXPECT_EQ(model->transcriptionCaption(), "Press record and say something.");
    EXPECT_TRUE(model->showsSkip());
    EXPECT_FALSE(model->showsContinue());

    audio.stopResult = QByteArray(10, 'a');
    model->toggleRecording();
    // The duration is shown in whole seconds: 7.4 reads as 0:07.
    audio.publishRecordingDuration(7.4);
    EXPECT_EQ(model->statusText(), "Recording… (0:07) — tap to stop");
    EXPECT_EQ(model->transcriptDisplayText(), "Listening to your voice…");
    EXPECT_EQ(model->transcriptionCaption(), "Recording… speak now.");
    EXPECT_FALSE(model->showsSkip());
    EXPECT_FALSE(model->showsContinue());

    // Live text while the take runs is shown, but leaving stays closed until the take ends.
    notifications.post("LiveTranscriptionUpdate", { { "text", "partial words" }, { "pending", "x" } });
    EXPECT_EQ(model->transcriptDisplayText(), "partial words");
    EXPECT_FALSE(model->showsContinue());
    EXPECT_FALSE(model->showsSkip());

    model->toggleRecording();
    EXPECT_TRUE(model->isProcessing());
    EXPECT_EQ(model->statusText(), "Transcribing…");
    EXPECT_EQ(model->transcriptionCaption(), "Converting voice to text…");
    // Skip returns as soon as the take ends, so the step can be left while the engine is still
    // working.
    EXPECT_TRUE(model->showsSkip());
    EXPECT_FALSE(model->showsContinue());

    // The button does nothing while the transcription runs.
    model->toggleRecording();
    EXPECT_EQ(audio.count("AudioManager.startRecording"), 1);

    // No new take is started here: the status must follow the download state during the running
    // transcription and again after it.
    models.setDownloadState(true, 0.5);
    EXPECT_EQ(model->statusText(), "Finishing model setup & transcribing…");
    transcription.transcribeCompletions.first()(Result(QString("done")));
    EXPECT_EQ(model->statusText(), "Tap the mic and speak (downloading local model in background…)");

    // A new take clears the last outcome, so "Continue" goes away again.
    model->toggleRecording();
    EXPECT_TRUE(model->transcriptionText().isEmpty());
    // The download is still marked as running, so the same stop as before now gives the waiting
    // caption.
    model->toggleRecording();
    EXPECT_EQ(model->transcriptionCaption(), "Waiting for local AI model download, then transcribing…");
}

TEST_F(LiveDemoStepModelTest, TakeStopsItselfAfterFifteenSecondsOnlyWhenStillRunning)
{
    audio.stopResult = QByteArray(10, 'a');
    model->toggleRecording();
    // Tests both sides of the limit: one millisecond short the take still runs, and on the limit
    // it stops.
    clock.advance(LiveDemoStepModel::autoStopMs - 1);
    EXPECT_TRUE(model->isRecording());
    clock.advance(1);
    EXPECT_FALSE(model->isRecording());
    EXPECT_TRUE(model->isProcessing());
    // A take that stops itself is transcribed just like one stopped by hand.
    EXPECT_EQ(transcription.transcribeCompletions.size(), 1);
    transcription.transcribeCompletions.first()(Result(QString("x")));

    // Stopped by hand: the timer is gone, and a later take gets a full 15 s of its own.
    model->toggleRecording();
    clock.advance(5000);
    model->toggleRecording();
    transcription.transcribeCompletions.last()(Result(QString("y")));
    model->toggleRecording();
    // The second take ran for 5 s. Had its timer survived the stop, it would fire 10 s into this
    // third take, well before this point.
    clock.advance(LiveDemoStepModel::autoStopMs - 1);
    EXPECT_TRUE(model->isRecording());
    // One stop came from the timer and one by hand; the third take is still running.
    EXPECT_EQ(audio.count("AudioManager.stopRecording(appleSpeech)"), 2);
}

TEST_F(LiveDemoStepModelTest, CaptureThatCannotStartArmsNoTimer)
{
    // Recording stays false after each refused start, so the next toggle is a new attempt to start
    // and not a stop.
    for (const auto& outcome : { AudioManager::StartOutcome::alreadyRecording(),
             AudioManager::StartOutcome::noInputDevice(), AudioManager::StartOutcome::failed("busy") }) {
        audio.startOutcome = outcome;
        model->toggleRecording();
        EXPECT_FALSE(model->isRecording());
        EXPECT_EQ(model->transcriptionCaption(), "Recording… speak now.");
        // A timer armed here would later try to stop a capture the step never began.
        EXPECT_EQ(clock.pendingCount(), 0);
        EXPECT_TRUE(model->showsSkip());
    }
    // With alreadyRecording in particular, the running capture is not this step's to end.
    EXPECT_EQ(audio.count("AudioManager.stopRecording(appleSpeech)"), 0);
}

TEST_F(LiveDemoStepModelTest, OnlyNonEmptyTextFromTheNoticesIsTaken)
{
    struct Notice
    {
        const char* name;
        QVariantMap userInfo;
        QString expected;
    };
    // The rows build on each other: "first" has to survive every notice without usable text until
    // "final" replaces it. The number 42 is the telling case, since QVariant would readily convert
    // it to the string "42"; only a real string may count.
    const Notice notices[] = {
        { "LiveTranscriptionUpdate", { { "text", "first" } }, "first" },
        { "LiveTranscriptionUpdate", { { "text", "" } }, "first" },
        { "TranscriptionComplete", {}, "first" },
        { "TranscriptionComplete", { { "text", 42 } }, "first" },
        { "TranscriptionComplete", { { "pending", "more" } }, "first" },
        { "TranscriptionComplete", { { "text", "final" } }, "final" },
    };
    for (const Notice& notice : notices) {
        notifications.post(notice.name, notice.userInfo);
        EXPECT_EQ(model->transcriptionText(), notice.expected) << notice.name;
    }
    // Notices change the text alone; the caption and the processing state belong to the step's own
    // takes.
    EXPECT_EQ(model->transcriptionCaption(), "Press record and say something.");
    EXPECT_FALSE(model->isProcessing());
}

TEST_F(LiveDemoStepModelTest, LeavingEndsOnlyATakeOfItsOwnAndDropsItsAudio)
{
    // Neither leaving nor destroying an idle step may touch the audio manager, which something
    // else could be using.
    model->leave();
    model.reset();
    EXPECT_EQ(audio.calls, QStringList {});

    model = makeModel();
    audio.stopResult = QByteArray(10, 'a');
    model->toggleRecording();
    model->leave();
    EXPECT_FALSE(model->isRecording());
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_TRUE(transcription.calls.isEmpty());
    EXPECT_TRUE(model->showsSkip());

    model->toggleRecording();
    model.reset();
    // One stop is from leave() and one from the destructor. An abandoned take is stopped with the
    // whisper format even though an ordinary stop with these same fakes asks for appleSpeech.
    EXPECT_EQ(audio.count("AudioManager.stopRecording(whisper)"), 2);
    EXPECT_TRUE(transcription.calls.isEmpty());
}

TEST_F(LiveDemoStepModelTest, LateOrForeignThreadCompletionsReachOnlyALiveStepOnItsThread)
{
    recordTake();
    // Taken out of the list, so the test owns the completion and the next take's is first again.
    auto completion = transcription.transcribeCompletions.takeFirst();
    Qt::HANDLE deliveredOn = nullptr;
    // Connected without a context object, so the lambda runs on whichever thread emits the signal,
    // which is what the test wants to learn.
    QObject::connect(model.get(), &LiveDemoStepModel::changed, [&] { deliveredOn = QThread::currentThreadId(); });
    std::unique_ptr<QThread> engineThread(QThread::create([&] { completion(Result(QString("from afar"))); }));
    engineThread->start();
    // Blocks this thread until the completion has returned over there, so the result can only be
    // delivered afterwards, by the event loop that waitUntil() runs.
    engineThread->wait();
    ASSERT_TRUE(waitUntil([&] { return model->transcriptionText() == "from afar"; }));
    EXPECT_EQ(deliveredOn, QThread::currentThreadId());

    recordTake();
    completion = transcription.transcribeCompletions.takeFirst();
    // The completion outlives the model from here on, as when an engine answers after the user has
    // left.
    model.reset();
    completion(Result(QString("too late"))); // must not touch the destroyed step
}

} // namespace
