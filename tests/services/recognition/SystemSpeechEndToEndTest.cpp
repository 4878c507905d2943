/*
 * Plays one known sentence, turned into synthetic speech, through a real recognizer and scores how
 * much of it comes back. One test hands over a finished recording as file bytes, the other streams
 * samples in small buffers and expects partial text before the end. In both, the engine's callback
 * stores its result in the fixture's `outcome`, and `waitUntil` holds the test until that slot is
 * filled.
 */
#include "platform/AppPaths.h"
#include "services/recognition/SystemTranscriptionEngine.h"
#include "services/settings/AppSettings.h"
#include "support/SynthesizedSpeech.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

const QString kSpokenPhrase = QStringLiteral("please send the quarterly report to the finance team before friday");

} // namespace

// Real PocketSphinx behind the router's system route.
class SystemSpeechEndToEndTest : public ::testing::Test
{
protected:
    SystemSpeechEndToEndTest()
    {
        AppSettings::shared().setDefaultTranscriptionModel(QStringLiteral("apple-speech"));
        engine = std::make_unique<SystemTranscriptionEngine>();
        waitUntil([this] { return engine->isPermissionGranted(); });
    }
    // The engine goes first because members are destroyed in reverse order: `outcome`, which its
    // callbacks write to, would otherwise be gone before it.
    ~SystemSpeechEndToEndTest() override { engine.reset(); }

    TestEnvironment env;
    std::unique_ptr<SystemTranscriptionEngine> engine;
    std::optional<Expected<QString, TranscriptionEngine::TranscriptionError>> outcome;
};

TEST_F(SystemSpeechEndToEndTest, ARecordingIsTranscribedFromItsFile)
{
    const QString path = env.path(QStringLiteral("apple_speech.caf"));
    ASSERT_TRUE(SynthesizedSpeech::writeFile(kSpokenPhrase, path, 48000, 1));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    engine->transcribe(file.readAll(), [this](auto result) { outcome = result; });
    ASSERT_TRUE(waitUntil([this] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->hasValue()) << qPrintable(outcome->error().description());
    EXPECT_GE(SynthesizedSpeech::wordsRecognised(kSpokenPhrase, outcome->value()), 0.7) << qPrintable(outcome->value());
    // No file may be left in the runtime directory once the result has been delivered.
    EXPECT_TRUE(QDir(AppPaths::runtimeDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(SystemSpeechEndToEndTest, LiveCaptureIsTranscribedWithPartialTextOnTheWay)
{
    const std::vector<float> samples = SynthesizedSpeech::samples(kSpokenPhrase, env.root(), 48000, 1);
    ASSERT_FALSE(samples.empty());
    QStringList partials;
    QObject::connect(engine.get(), &SystemTranscriptionEngine::currentTextChanged,
        [&partials](const QString& text) { partials << text; });
    engine->startLiveTranscription(AudioFormat { 48000, 1 }, [this](auto result) { outcome = result; });
    for (std::size_t at = 0; at < samples.size(); at += 1024) {
        AudioBuffer buffer { { 48000, 1 }, { {} } };
        // The last buffer is cut to what remains: 2500 samples would go out as 1024, 1024 and 452.
        buffer.channels[0].assign(samples.begin() + std::ptrdiff_t(at),
            samples.begin() + std::ptrdiff_t(std::min(samples.size(), at + 1024)));
        engine->appendAudioBuffer(buffer);
    }
    // Partial text has to arrive before the stop, which shows that it came from the live stream
    // and not from the final result.
    ASSERT_TRUE(waitUntil([&partials] { return !partials.isEmpty(); }));
    engine->stopLiveTranscription();
    ASSERT_TRUE(waitUntil([this] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->hasValue());
    EXPECT_GE(SynthesizedSpeech::wordsRecognised(kSpokenPhrase, outcome->value()), 0.7) << qPrintable(outcome->value());
}
