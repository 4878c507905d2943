/*
 * Drives whole dictation takes over five recognition routes and checks that nothing of a take is
 * left once it is over. A pass chooses the model, scripts the engines, starts the take and stops
 * it with a second toggleDictation(); then the answer comes, by itself or from the test, and
 * settle() runs queued work and timers to their end. Whisper and system speech wait for a
 * completion the test calls, the batch doubles answer alone unless held, and the live route talks
 * to a local server. Passes share one coordinator and one set of doubles, so each has to script
 * its engines anew.
 */
#include "app/dictation/DictationFixture.h"
#include "services/recognition/DeepgramStreamingService.h"
#include "support/LocalLiveTranscriptionServer.h"
#include "support/QtWarnings.h"
#include "support/WaitUntil.h"

namespace {

// A new road also needs its cases in name(), choose() and answer(), and a place in the lists both
// tests go through.
enum class Road
{
    whisper,
    systemSpeech,
    onDeviceBatch,
    cloudBatch,
    cloudLive
};

enum class Ending
{
    success,
    noSpeech,
    // A quick tap's take, stopped without a word.
    cancel,
    engineError,
    // The take is given up while it waits, and its engine answers afterwards.
    lateAnswer
};

const char* name(Road road)
{
    switch (road) {
    case Road::whisper:
        return "whisper";
    case Road::systemSpeech:
        return "system speech";
    case Road::onDeviceBatch:
        return "on-device batch";
    case Road::cloudBatch:
        return "cloud batch";
    case Road::cloudLive:
        return "cloud live";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new one is not handled.
    return "";
}

const char* name(Ending ending)
{
    switch (ending) {
    case Ending::success:
        return "success";
    case Ending::noSpeech:
        return "no speech";
    case Ending::cancel:
        return "cancel";
    case Ending::engineError:
        return "engine error";
    case Ending::lateAnswer:
        return "late answer";
    }
    return "";
}

WhisperTranscriptionResult heard(const QString& text)
{
    WhisperTranscriptionResult result;
    result.outputText = result.originalText = text;
    return result;
}

} // namespace

// Every road a take can be recognised on, ended in every way a take ends: each time the session is
// back at idle and the take has let go of all it held (muting, the capture's hooks, the live stream,
// the text typed ahead), and an answer that comes after the end changes nothing.
class TakeEndingsTest : public DictationFixture
{
protected:
    TakeEndingsTest()
    {
        coordinator = makeDictationCoordinator([this](Swapped& services) {
            services.groq = &groq;
            services.deepgram = &deepgram;
            services.liveSessions = liveSessions.get();
        });
        // Muting gives each take something to undo at its end. The live setting together with the
        // Deepgram key is what sends the cloudLive road over a stream and not straight to an
        // upload.
        settings().setMuteBackgroundAudio(true);
        settings().setDeepgramLiveEnabled(true);
        settings().setDeepgramAPIKey(QStringLiteral("dg-key"));
        settings().setGroqAPIKey(QStringLiteral("gsk_key"));
    }

    // The usable ids are emptied first, so a pass does not depend on the road chosen before it.
    void choose(Road road)
    {
        models.usableModelIds.clear();
        switch (road) {
        case Road::whisper:
            chooseLoadedWhisper();
            return;
        case Road::systemSpeech:
            models.setCurrentModel(appleSpeechModel());
            return;
        case Road::onDeviceBatch:
            models.setCurrentModel(parakeetModel());
            return;
        case Road::cloudBatch:
            models.setCurrentModel(
                model("groq-whisper-large-v3-turbo", AIModelBackend::groq, ModelCategory::cloud, "Groq Turbo"));
            return;
        case Road::cloudLive:
            models.setCurrentModel(model("deepgram-nova-2", AIModelBackend::deepgram, ModelCategory::cloud, "Nova"));
            return;
        }
    }

    // Brings a take to the recording state. A failed ASSERT returns from this function only, so
    // callers must check HasFatalFailure() before they go on.
    void start(Road road)
    {
        // The server keeps the connections of earlier passes, so the new stream is recognised by
        // the count: with two before, the wait is for three.
        const size_t streams = live.connections().size();
        coordinator->toggleDictation();
        runQueuedWork();
        // This road records only once its model is loaded. takeLast() removes the completion, so
        // no later pass can call it again.
        if (road == Road::onDeviceBatch) {
            ASSERT_FALSE(parakeet.loadCompletions.isEmpty());
            parakeet.loadCompletions.takeLast()({});
            runQueuedWork();
        }
        ASSERT_EQ(state(), RecordingState::recording());
        if (road == Road::cloudLive)
            ASSERT_TRUE(waitUntil([&] { return live.connections().size() == streams + 1; }));
    }

    // Scripts the answer of engines that answer by themselves once the take stops.
    void scriptAnswer(Road road, Ending ending)
    {
        const bool fails = ending == Ending::engineError;
        // Holding concerns only the two batch doubles; answer() lets them go later. Set in each
        // pass, it also lifts the hold of an earlier one.
        parakeet.holdAnswer = groq.holdAnswer = ending == Ending::lateAnswer;
        parakeet.transcribeResult = heard(QStringLiteral("batch words"));
        if (fails)
            parakeet.transcribeResult = unexpected(Error(QStringLiteral("out of memory")));
        groq.result = QStringLiteral("groq words");
        if (fails)
            groq.result = unexpected(GroqTranscriptionService::GroqError(
                GroqTranscriptionService::GroqError::Case::apiError, QStringLiteral("rate limited")));
        // A live stream decides about speech itself: hearing nothing, it uploads, and the upload hears
        // nothing either.
        deepgram.result = ending == Ending::noSpeech ? QString() : QStringLiteral("uploaded words");
        // On the live road this is how an engine error comes about: the stream closes without
        // words, the take falls back to the upload, and the upload fails.
        if (fails)
            deepgram.result = unexpected(DeepgramTranscriptionService::DeepgramError(
                DeepgramTranscriptionService::DeepgramError::Case::networkError, QStringLiteral("down")));
        // Only a successful live take gets words before its stream closes. For a late answer the
        // server leaves the stream open, which keeps the take waiting.
        live.closingMessages.clear();
        if (road == Road::cloudLive && ending == Ending::success)
            live.closingMessages = { LocalLiveTranscriptionServer::resultMessage(QStringLiteral("live words"), true) };
        live.closeAfterCloseStream = ending != Ending::lateAnswer;
    }

    // The answer of engines whose completion the test holds; `fails` gives their error instead.
    void answer(Road road, bool fails)
    {
        // Only the first two roads look at `fails`. The others had their result fixed by
        // scriptAnswer(), so here the held answer is merely let go.
        switch (road) {
        case Road::whisper:
            // An empty completion means the engine was never asked to finish the take; calling it
            // would throw.
            ASSERT_TRUE(whisper.streamingEndCompletion);
            if (fails)
                whisper.streamingEndCompletion(
                    unexpected(WhisperEngine::WhisperError(WhisperEngine::WhisperError::Case::transcriptionFailed)));
            else
                whisper.streamingEndCompletion(heard(QStringLiteral("whisper words")));
            return;
        case Road::systemSpeech:
            ASSERT_TRUE(transcription.liveCompletion);
            if (fails)
                transcription.liveCompletion(unexpected(TranscriptionEngine::TranscriptionError::recognitionError(
                    Error(QStringLiteral("recognizer failed")))));
            else
                transcription.liveCompletion(QStringLiteral("speech words"));
            return;
        case Road::onDeviceBatch:
            parakeet.answer.open();
            return;
        case Road::cloudBatch:
            groq.answer.open();
            return;
        case Road::cloudLive: {
            // The newest connection belongs to the current take: with three so far, its index is
            // 2.
            const int stream = static_cast<int>(live.connections().size()) - 1;
            live.sendResult(stream, QStringLiteral("late words"), true);
            live.close(stream, 1000);
            return;
        }
        }
    }

    // Queued work runs first, so that a wait it starts is already running when the clock moves,
    // and again afterwards for whatever the expired wait has set off.
    void settle()
    {
        runAllQueuedWork();
        clock().advance(900); // a live stream's closing wait
        runAllQueuedWork();
    }

    FakeGroqTranscriptionService groq;
    FakeDeepgramTranscriptionService deepgram;
    LocalLiveTranscriptionServer live;
    // Declared after live, whose address it needs. Its 900 is the closing wait that settle() lets
    // pass, and it runs on the test clock, so no test has to sit it out.
    std::unique_ptr<DeepgramStreamingSessions> liveSessions = std::make_unique<DeepgramStreamingSessions>(
        DeepgramStreamingService::Options { live.baseUrl(), 60'000, 900 }, env.clock());
};

// 25 passes, five roads by five endings, without a new fixture in between: something one take
// leaves behind can also upset the next.
TEST_F(TakeEndingsTest, EveryRoadEndsIdleAndReleasesWhatItsTakeHeldHoweverTheTakeEnds)
{
    for (const Road road :
        { Road::whisper, Road::systemSpeech, Road::onDeviceBatch, Road::cloudBatch, Road::cloudLive })
        for (const Ending ending :
            { Ending::success, Ending::noSpeech, Ending::cancel, Ending::engineError, Ending::lateAnswer }) {
            SCOPED_TRACE(std::string(name(road)) + ", " + name(ending));
            // A failure is logged; a live stream that hears nothing says it uploads instead.
            std::optional<ExpectQtWarning> failureLog;
            if (ending == Ending::engineError)
                failureLog.emplace(QStringLiteral(
                    "FAILURE|FAILED|out of memory|rate limited|recognizer failed|down|Deepgram live failed|^$"));
            else if (road == Road::cloudLive && ending == Ending::noSpeech)
                failureLog.emplace(QStringLiteral("Deepgram live failed"));
            choose(road);
            // Speech detection is switched on only where the take is to be found silent, so the
            // other endings do not depend on the test audio.
            vad.scriptedConfig.enabled = ending == Ending::noSpeech;
            scriptAnswer(road, ending);
            const qsizetype saved = history.transcriptions().size();
            start(road);
            if (HasFatalFailure())
                return;
            EXPECT_TRUE(log.contains("SystemAudioManager.muteOutputDevices"));
            // Plants text typed ahead that no result will replace; the ending itself has to clear
            // it, which is checked below.
            if (ending != Ending::success)
                insertion.setStreamedPrologue(QStringLiteral("typed ahead"));
            // Drops the calls made while starting, so that the single restore counted below
            // belongs to this ending.
            log.clear();

            // Has to be set before the stop that it applies to. Assigning it in each pass also
            // clears it after a cancel.
            coordinator->suppressNextNoSpeechNotice = ending == Ending::cancel;
            coordinator->toggleDictation();
            // The socket works in real time while the closing wait hangs on the test clock.
            // Without waiting here, settle() could let that wait expire before the server's words
            // and close had arrived.
            if (road == Road::cloudLive && ending != Ending::cancel) {
                const auto& stream = *live.connections().back();
                ASSERT_TRUE(waitUntil(
                    [&] { return stream.textMessages.contains(QStringLiteral(R"({"type":"CloseStream"})")); }));
                if (ending != Ending::lateAnswer)
                    ASSERT_TRUE(waitUntil([&] { return stream.ended; }));
            }
            runAllQueuedWork();
            const bool holdsAnswer = road == Road::whisper || road == Road::systemSpeech;
            // The take must still be waiting, or the press would begin a new one instead of giving
            // this one up. The answer that follows carries words, so a take that still listened
            // would save an item and fail the count below.
            if (ending == Ending::lateAnswer) {
                ASSERT_EQ(state(), RecordingState::processing());
                coordinator->toggleDictation(); // given up while it waits
                EXPECT_EQ(state(), RecordingState::idle());
                answer(road, false);
            } else if (holdsAnswer && (ending == Ending::success || ending == Ending::engineError)) {
                answer(road, ending == Ending::engineError);
            }
            settle();
            // Lets the delay after a failure run out, since the return to idle is expected only
            // then.
            clock().advance(RecordingStateMachine::failureIdleDelay);

            EXPECT_EQ(state(), RecordingState::idle());
            // The coordinator may keep the finished take or drop it; both are fine as long as it
            // has ended.
            EXPECT_TRUE(!coordinator->take() || coordinator->take()->hasEnded());
            // Exactly one: a second restore would be as wrong as none.
            EXPECT_EQ(log.count("SystemAudioManager.restoreOutputDevices"), 1);
            EXPECT_FALSE(audio.onAudioBuffer);
            EXPECT_FALSE(audio.onWhisperAudioBuffer);
            EXPECT_FALSE(audio.onMaxDurationReached);
            EXPECT_EQ(insertion.streamedPrologue(), QString());
            if (road == Road::cloudLive)
                EXPECT_TRUE(waitUntil([&] { return live.connections().back()->ended; }));
            // A cloud take whose service failed keeps its recording under an item that says so.
            const bool keptForRetry
                = ending == Ending::engineError && (road == Road::cloudBatch || road == Road::cloudLive);
            // The condition covers both cases before the 1 or 0 is chosen. An engine error on the
            // cloud batch road adds one item, the same error on the whisper road adds none.
            EXPECT_EQ(history.transcriptions().size(), saved + (ending == Ending::success || keptForRetry ? 1 : 0));
            // The live road is left out because its silence leads to an upload and not to the
            // speech check that gives this notice.
            if (ending == Ending::noSpeech && road != Road::cloudLive) {
                EXPECT_EQ(notices().last(),
                    "No Speech Detected | The recording didn't contain any clear speech. Please try again.");
                EXPECT_EQ(analytics.calls.last(), "AnalyticsManager.recordError(VAD)");
            }
            // Emptied so that the check in answer() can be met only by a completion the next take
            // has set.
            whisper.streamingEndCompletion = {};
            transcription.liveCompletion = {};
        }
}

// A press while the capture still converts the stopped take's audio gives the take up: whatever its
// route's live engine holds for it goes, and the audio that comes afterwards starts nothing.
TEST_F(TakeEndingsTest, ATakeGivenUpWhileItsAudioIsConvertedLetsItsLiveEngineGo)
{
    struct Row
    {
        Road road;
        // What the route's engine is told, when it holds anything for the take.
        QString letGo;
    };
    // Roads with an empty text have no engine call to look for. The live one is checked by its
    // stream ending instead.
    for (const Row& row : { Row { Road::whisper, QStringLiteral("WhisperEngine.resetStreamingSession") },
             Row { Road::systemSpeech, QStringLiteral("TranscriptionEngine.cancelTranscription") },
             Row { Road::onDeviceBatch, QString() }, Row { Road::cloudBatch, QString() },
             Row { Road::cloudLive, QString() } }) {
        SCOPED_TRACE(name(row.road));
        choose(row.road);
        // Success is scripted on purpose: if the audio started anything after all, there would be
        // words to save and the history would grow.
        scriptAnswer(row.road, Ending::success);
        const qsizetype saved = history.transcriptions().size();
        start(row.road);
        if (HasFatalFailure())
            return;
        // Holds back the converted audio, so the stopped take stays in processing until open() is
        // called.
        audio.conversion.closed = true;
        coordinator->toggleDictation();
        ASSERT_EQ(state(), RecordingState::processing());
        // Cleared after the stop, so the engine's release must come from the second press.
        log.clear();
        coordinator->toggleDictation(); // given up before its audio is there
        EXPECT_EQ(state(), RecordingState::idle());
        if (!row.letGo.isEmpty())
            EXPECT_TRUE(log.contains(row.letGo)) << log.join(", ").toStdString();
        if (row.road == Road::cloudLive)
            EXPECT_TRUE(waitUntil([&] { return live.connections().back()->ended; }));

        // The audio arrives only now, with its take already given up.
        audio.conversion.open();
        settle();
        EXPECT_EQ(state(), RecordingState::idle());
        // The dot in the pattern ties it to the start of a call's name:
        // "WhisperEngine.transcribe(27 bytes)" would match, while
        // "TranscriptionEngine.cancelTranscription" does not.
        EXPECT_TRUE(log.filter(QRegularExpression("endStreaming|stopLive|\\.transcribe")).isEmpty())
            << log.join(", ").toStdString();
        EXPECT_EQ(history.transcriptions().size(), saved);
        whisper.streamingEndCompletion = {};
        transcription.liveCompletion = {};
    }
}
