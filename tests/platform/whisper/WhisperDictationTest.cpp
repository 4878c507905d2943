/*
 * Runs one dictation from end to end: speech is synthesized to a WAV file, and its bytes go
 * through the Whisper engine and the real whisper.cpp library with the tiny generated model. Only
 * the model manager and the performance monitor are fakes. The settings are written before the
 * engine is built, and the answer arrives through a callback the test waits for.
 */
#include "ProgramWhisperLibrary.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/whisper/WhisperCppLibrary.h"
#include "platform/whisper/WhisperCppPackage.h"
#include "services/recognition/PackageWhisperEngine.h"
#include "services/settings/AppSettings.h"
#include "support/CallbackResult.h"
#include "support/SynthesizedSpeech.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakeRecordsServices.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The Whisper engine over the real whisper.cpp backend: a recording goes in as file bytes and the
// generated model's text comes out, through loading, resampling, decoding and joining.
TEST(WhisperDictationTest, ARecordingIsTranscribedThroughTheRealLibrary)
{
    Expected<std::shared_ptr<const WhisperCppLibrary>> library = loadProgramWhisperLibrary();
    ASSERT_TRUE(library) << library.error().message.toStdString();

    TestEnvironment env;
    const QString folder = env.path(QStringLiteral("WhisperModels/tiny"));
    ASSERT_NO_FATAL_FAILURE(writeTinyWhisperModel(folder + QStringLiteral("/ggml-tiny.bin")));

    const QString wav = env.path(QStringLiteral("take.wav"));
    // Written at 22050 Hz in stereo, not the 16000 Hz mono that Whisper decodes, so the engine has
    // to convert it.
    ASSERT_TRUE(SynthesizedSpeech::writeFile(QStringLiteral("please send the report"), wav, 22050, 2));
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray audio = file.readAll();

    // English is preferred but detection is on, so a detected "de" below shows that detection
    // decided and not the preference.
    AppSettings::shared().setPreferredLanguage(QStringLiteral("en-US"));
    AppSettings::shared().setAutoDetectLanguage(true);
    AppSettings::shared().setTranslateToEnglish(false);
    WhisperCppPackage package(*library);
    FakeModelManager models;
    FakePerformanceMonitor monitor;
    NotificationCenter notifications;
    {
        // The two lambdas hand out pointers to models and monitor, which therefore must outlive
        // the engine; the inner block ends it first. The text lambda returns its input unchanged,
        // so the output can be compared with the model's exact words.
        PackageWhisperEngine engine({ package, env.clock(), AppSettings::shared(), notifications,
            [&models] { return &models; }, [&monitor] { return &monitor; }, [] { return false; }, {},
            [](const QString& text) { return text; }, env.path(QStringLiteral("WhisperModels")) });

        AIModel model;
        model.id = QStringLiteral("openai_whisper-tiny");
        model.name = model.id;
        model.backend = AIModelBackend::whisper;
        model.localPath = QUrl::fromLocalFile(folder);
        CallbackResult<Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError>> result;
        engine.loadModelAndTranscribe(model, audio, result.callback());
        // The value is read only after the callback has run; dereferencing it earlier would find
        // no result.
        ASSERT_TRUE(result.wait());
        const auto& outcome = *result.value();
        ASSERT_TRUE(outcome) << outcome.error().description().toStdString();
        EXPECT_EQ(outcome->outputText, QStringLiteral("Hello tiny model"));
        // Detection was left to the settings, which ask for it; the generated model hears German.
        EXPECT_EQ(outcome->detectedLanguage, std::optional<QString>(QStringLiteral("de")));
    }
}

} // namespace
