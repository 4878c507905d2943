/*
 * Checks that words heard by the system speech engine reach the panel's live text while a take is
 * still recording. Audio enters through the fixture's buffer callback, the engine turns it into
 * hypotheses, and the content model picks these up from the shared notification centre. One test
 * plays synthesized speech through the engine's default dependencies; the other swaps in a
 * scripted recognizer to fix the order of hypotheses, session ends and errors. Both have to call
 * useEngine before startTake.
 */
#include "app/dictation/DictationFixture.h"
#include "services/recognition/SystemTranscriptionEngine.h"
#include "support/SynthesizedSpeech.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeSystemSpeechRecognizer.h"
#include "ui/overlays/MiniRecorderContentModel.h"

#include <functional>

// System Speech takes run by the coordinator, with the mini recorder's content model listening as the
// panel does.
class MiniRecorderLiveTextTest : public DictationFixture
{
protected:
    // The coordinator is a base class member, so it would outlive the engine declared here if it
    // were not reset by hand.
    ~MiniRecorderLiveTextTest() override
    {
        // The session stops its engine on the way out, so it goes first.
        coordinator.reset();
    }

    // Leaves the coordinator holding a raw pointer to the new engine, with the Apple speech model
    // chosen. Permission may arrive after the engine is made, hence the wait. The ASSERT returns
    // only from this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    void useEngine(SystemTranscriptionEngine::Dependencies deps)
    {
        engine = std::make_unique<SystemTranscriptionEngine>(std::move(deps));
        coordinator = makeDictationCoordinator([this](Swapped& services) { services.transcription = engine.get(); });
        models.setCurrentModel(appleSpeechModel());
        ASSERT_TRUE(waitUntil([this] { return engine->isPermissionGranted(); }));
    }

    std::unique_ptr<SystemTranscriptionEngine> engine;
    MiniRecorderContentModel panel { appState, NotificationCenter::shared(), clock() };
};

TEST_F(MiniRecorderLiveTextTest, SystemSpeechShowsWhatItHearsBeforeTheTakeStops)
{
    const QString spoken = QStringLiteral("please send the quarterly report to the finance team before friday");
    const std::vector<float> samples = SynthesizedSpeech::samples(spoken, env.root(), 48000, 1);
    ASSERT_FALSE(samples.empty());
    ASSERT_NO_FATAL_FAILURE(useEngine(SystemTranscriptionEngine::defaultDependencies()));
    ASSERT_NO_FATAL_FAILURE(startTake());
    ASSERT_TRUE(audio.onAudioBuffer);
    // Feeds 48 kHz mono in chunks of 1024 samples, about 21 ms each; min cuts the last chunk to
    // what is left, so 2500 samples go out as 1024, 1024 and 452.
    for (std::size_t at = 0; at < samples.size(); at += 1024) {
        AudioBuffer buffer { { 48000, 1 }, { {} } };
        buffer.channels[0].assign(samples.begin() + std::ptrdiff_t(at),
            samples.begin() + std::ptrdiff_t(std::min(samples.size(), at + 1024)));
        audio.onAudioBuffer(buffer);
    }

    ASSERT_TRUE(waitUntil([this] { return !panel.liveText().isEmpty(); }));
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_GT(SynthesizedSpeech::wordsRecognised(spoken, panel.liveText()), 0.0) << qPrintable(panel.liveText());

    coordinator->toggleDictation();
    ASSERT_TRUE(waitUntil([this] { return state().is(RecordingState::Case::idle); }));
    EXPECT_GE(SynthesizedSpeech::wordsRecognised(spoken, panel.liveText()), 0.7) << qPrintable(panel.liveText());
}

TEST_F(MiniRecorderLiveTextTest, SystemSpeechHypothesesFillThePanelAsTheyCome)
{
    FakeSystemSpeechRecognizer* recognizer = nullptr;
    SystemTranscriptionEngine::Dependencies deps = SystemTranscriptionEngine::defaultDependencies();
    deps.makeRecognizer = [&recognizer](const QString&) -> std::unique_ptr<SystemSpeechRecognizer> {
        auto made = std::make_unique<FakeSystemSpeechRecognizer>();
        recognizer = made.get();
        return made;
    };
    deps.spokenSelfCorrections = {};
    ASSERT_NO_FATAL_FAILURE(useEngine(std::move(deps)));
    ASSERT_TRUE(recognizer);
    // The panel still holds the last take's words when the next one starts.
    NotificationCenter::shared().post("LiveTranscriptionUpdate", { { "text", "earlier take" }, { "pending", "tail" } });
    ASSERT_NO_FATAL_FAILURE(startTake());

    // Looked up on every call, because a finished or failed session is followed by a new task and
    // the next answer has to go to the newest one.
    const auto current = [&recognizer] { return recognizer->tasks.last(); };
    struct Step
    {
        const char* what;
        std::function<void()> act;
        QString live;
        QString pending;
    };
    // The steps build on one another. Hypotheses replace each other within a session, while a
    // final answer or a restartable error fixes the words, so "hello world", "again" and "and
    // more" add up.
    const Step steps[] = {
        { "a first hypothesis replaces the last take's words", [&] { current()->answer("hello", false); }, "hello",
            "" },
        { "a longer one replaces it", [&] { current()->answer("hello world", false); }, "hello world", "" },
        { "a revised one too", [&] { current()->answer("hello word", false); }, "hello word", "" },
        { "a session that ends while recording keeps its words", [&] { current()->answer("hello world", true); },
            "hello world", "" },
        { "the next session adds to them", [&] { current()->answer("again", false); }, "hello world again", "" },
        { "a restartable error keeps the words heard so far", [&] { current()->fail(203); }, "hello world again", "" },
        { "and the session after it adds on", [&] { current()->answer("and more", false); },
            "hello world again and more", "" },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(panel.liveText(), step.live);
        EXPECT_EQ(panel.pendingText(), step.pending);
        EXPECT_EQ(state(), RecordingState::recording());
    }

    // Once stopped, the finished text is the take's to post: a late hypothesis does not show.
    coordinator->toggleDictation();
    ASSERT_TRUE(state().is(RecordingState::Case::processing));
    current()->answer("hello world again and more or less", false);
    EXPECT_EQ(panel.liveText(), "hello world again and more");
}
