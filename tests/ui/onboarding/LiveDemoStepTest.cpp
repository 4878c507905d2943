/*
 * Tests the live demo step as a widget: it clicks the real buttons and reads the labels the user
 * would see. Most tests run on fakes held by the fixture, which shows the step up front, and they
 * finish a transcription by calling the stored completion themselves. One test swaps the
 * application's palette to check label colours. The last one builds its own step on a PulseAudio
 * server and the system recognizer, plays synthesized speech and compares the words shown with
 * those spoken.
 */
#include "ui/onboarding/LiveDemoStep.h"

#include "platform/NotificationCenter.h"
#include "platform/pulse/PulseAudioInput.h"
#include "services/audio/CaptureAudioManager.h"
#include "services/recognition/SystemTranscriptionEngine.h"
#include "services/settings/AppSettings.h"
#include "support/PulseAudioServer.h"
#include "support/SynthesizedSpeech.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioServices.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakeRecognitionEngines.h"
#include "support/fakes/ManualClock.h"
#include "ui/common/ViewStyle.h"
#include "ui/onboarding/LiveWaveformView.h"
#include "ui/onboarding/WelcomeStep.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using Result = Expected<QString, TranscriptionEngine::TranscriptionError>;

// Finds a child by its object name and type. A miss is recorded as a failure and returned as null,
// so a caller that goes on to use several parts asserts them first.
template <typename T> T* part(QWidget& step, const char* name)
{
    T* widget = step.findChild<T*>(QString::fromLatin1(name));
    // ASSERT cannot be used in a function that returns a value, hence EXPECT and a null result.
    EXPECT_TRUE(widget) << name;
    return widget;
}

// Finds a button by its exact text, for those the tests do not look up by object name; the first
// match wins, and a miss fails the test and gives null.
QPushButton* buttonNamed(QWidget& step, const QString& text)
{
    for (QPushButton* button : step.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

void expectDrawn(QWidget& step, const QString& name)
{
    const QImage image = step.grab().toImage();
    // Kept before the check, so a blank picture is there to look at as well.
    ViewImages::keep(image, name);
    EXPECT_FALSE(ViewImages::isBlank(image)) << name.toStdString();
}

class LiveDemoStepTest : public ::testing::Test
{
protected:
    FakeAudioManager audio;
    FakeTranscriptionEngine transcription;
    FakeModelManager models;
    NotificationCenter notifications;
    ManualClock clock;
    int nextCalls = 0;
    // Declared last because it takes the fakes by reference and its callback writes nextCalls; it
    // is also destroyed before them.
    LiveDemoStep step { audio, transcription, models, notifications, clock, [this] { ++nextCalls; } };

    LiveDemoStepTest()
    {
        step.resize(620, 640);
        step.show();
    }
};

// Follows one take from idle through recording and transcribing to its result, checking at each
// stage which of Skip and Continue is offered.
TEST_F(LiveDemoStepTest, ATakeShowsTheWaveAndItsWordsThenContinueLeaves)
{
    auto* record = part<QAbstractButton>(step, "onboarding.liveDemo.recordButton");
    auto* result = part<QLabel>(step, "onboarding.liveDemo.resultText");
    auto* status = part<QLabel>(step, "onboarding.liveDemo.statusLabel");
    auto* skip = part<QPushButton>(step, "onboarding.liveDemo.skipButton");
    QPushButton* next = buttonNamed(step, "Continue");
    auto* wave = step.findChild<LiveWaveformView*>();
    ASSERT_TRUE(record && result && status && skip && next && wave);
    expectDrawn(step, "live-demo-idle");
    EXPECT_TRUE(skip->isVisible());
    EXPECT_FALSE(next->isVisible());
    EXPECT_FALSE(wave->isVisible());

    audio.stopResult = QByteArray(64, 'a');
    record->click();
    audio.publishRecordingDuration(3);
    EXPECT_TRUE(wave->isVisible());
    EXPECT_EQ(status->text(), "Recording… (0:03) — tap to stop");
    // Text that looks like markup must appear literally. QLabel's default format would detect the
    // tags and render them, and text() returns the same string either way, so the check of the
    // format is the one that tells.
    notifications.post("LiveTranscriptionUpdate", { { "text", "<b>partial</b>" } });
    EXPECT_EQ(result->text(), "<b>partial</b>");
    EXPECT_EQ(result->textFormat(), Qt::PlainText);
    // While recording there is no way on by button: Skip is gone and Continue has not come yet.
    EXPECT_FALSE(skip->isVisible());
    EXPECT_FALSE(next->isVisible());
    expectDrawn(step, "live-demo-recording");

    record->click();
    EXPECT_FALSE(record->isEnabled());
    EXPECT_TRUE(skip->isVisible());
    ASSERT_EQ(transcription.transcribeCompletions.size(), 1);
    // Runs on this thread, so the widgets already show the result on the next line.
    transcription.transcribeCompletions.first()(Result(QString("hello world")));
    EXPECT_TRUE(record->isEnabled());
    EXPECT_FALSE(wave->isVisible());
    EXPECT_EQ(result->text(), "hello world");
    EXPECT_EQ(part<QLabel>(step, "onboarding.liveDemo.resultCaption")->text(),
        "Transcribed successfully using System Speech!");
    EXPECT_TRUE(next->isVisible());
    EXPECT_FALSE(skip->isVisible());
    expectDrawn(step, "live-demo-result");

    next->click();
    EXPECT_EQ(nextCalls, 1);
}

TEST_F(LiveDemoStepTest, SkipLeavesAndHidingTheStepEndsItsTake)
{
    part<QPushButton>(step, "onboarding.liveDemo.skipButton")->click();
    EXPECT_EQ(nextCalls, 1);

    part<QAbstractButton>(step, "onboarding.liveDemo.recordButton")->click();
    // Hiding counts as leaving: the take is stopped and its timer dropped, and the audio never
    // reaches the engine.
    step.hide();
    EXPECT_EQ(audio.count("AudioManager.stopRecording(whisper)"), 1);
    EXPECT_FALSE(step.model().isRecording());
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_TRUE(transcription.calls.isEmpty());
}

// The real path: a sentence played into the sound server's null sink is recorded from its monitor,
// transcribed by the system recognizer, and its words appear in the field.
TEST_F(LiveDemoStepTest, SecondaryLinesOfTheFirstStepsFollowAThemeChange)
{
    WelcomeStep welcome([] {});
    welcome.show();
    const QPalette light = QApplication::palette();
    // The palette belongs to the whole application, so a destructor puts it back even when an
    // ASSERT returns early; otherwise later tests would run dark.
    struct Restore
    {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore { light };
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    QApplication::setPalette(dark);
    // Lets any posted events of the palette change reach the widgets before their colours are
    // read.
    QCoreApplication::processEvents();

    // Light-theme grey on a dark window would be all but unreadable.
    const QColor secondary = ViewStyle::secondaryLabel(dark);
    // Labels are looked up by the text they show, so a change of wording in either step has to be
    // made here too. The status text is taken from the model and the welcome paragraph from its
    // label.
    const struct
    {
        QWidget* step;
        QString text;
    } cases[] = {
        { &step, QStringLiteral("Press record and say anything — your words appear in the field below, instantly.") },
        { &step, QStringLiteral("Message") },
        { &step, step.model().statusText() },
        { &welcome, welcome.paragraphLabel()->text() },
    };
    for (const auto& c : cases) {
        QLabel* found = nullptr;
        for (QLabel* label : c.step->findChildren<QLabel*>()) {
            if (label->text() == c.text)
                found = label;
        }
        ASSERT_TRUE(found) << c.text.toStdString();
        // Compares with the colour worked out from the dark palette, so a label that kept the
        // colour it was built with fails.
        EXPECT_EQ(found->palette().color(QPalette::WindowText), secondary) << c.text.toStdString();
    }
}

// Stands outside the fixture because it needs real capture and recognition; only the model manager
// is still a fake.
TEST(LiveDemoStepCaptureTest, SpokenWordsAreRecordedAndShown)
{
    PulseAudioServer* server = PulseAudioServer::shared();
    ASSERT_TRUE(server) << PulseAudioServer::sharedStartError().toStdString();
    QString error;
    // Wraps the monitor of the server's sink as a source of its own, so whatever is played into
    // the sink can be recorded like a microphone.
    ASSERT_TRUE(server->pactl({ "load-module", "module-remap-source", "master=" + server->monitorSourceName(),
                                  "source_name=sayloren_demo_microphone" },
        &error))
        << error.toStdString();
    // PulseAudioInput is created below without a source name, so the default source has to be this
    // one before recording starts.
    ASSERT_TRUE(server->pactl({ "set-default-source", "sayloren_demo_microphone" }, &error)) << error.toStdString();

    TestEnvironment env;
    const QString sentence = QStringLiteral("please send the quarterly report to the finance team before friday");
    const QString speech = env.path("speech.wav");
    ASSERT_TRUE(SynthesizedSpeech::writeFile(sentence, speech, 44100, 1));

    AppSettings::shared().setDefaultTranscriptionModel(QStringLiteral("apple-speech"));
    SystemTranscriptionEngine transcription;
    // The engine must report permission before the take, or the stop would end in a permission
    // request instead of a transcription.
    ASSERT_TRUE(waitUntil([&] { return transcription.isPermissionGranted(); }));
    CaptureAudioManager::Dependencies deps;
    deps.makeInput = [] { return std::make_unique<PulseAudioInput>(); };
    deps.clock = &env.clock();
    // Yields null, so the capture runs without a VAD manager.
    deps.vadManager = [] { return static_cast<VADManager*>(nullptr); };
    CaptureAudioManager audio(std::move(deps));
    FakeModelManager models;
    // The automatic stop is timed by the environment's clock, which this test never advances, so
    // the take lasts until the second click.
    LiveDemoStep step(audio, transcription, models, NotificationCenter::shared(), env.clock(), [] {});
    step.show();

    auto* record = part<QAbstractButton>(step, "onboarding.liveDemo.recordButton");
    ASSERT_TRUE(record);
    record->click();
    ASSERT_TRUE(step.model().isRecording()) << step.model().transcriptionCaption().toStdString();

    QProcess player;
    // Points paplay at the test's server instead of the one the desktop may be running.
    player.setProcessEnvironment(server->clientEnvironment());
    player.start("paplay", { "--device=" + server->sinkName(), speech });
    // Recording has to be under way before playback starts and go on until it ends, or words would
    // be missing at either end.
    ASSERT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }));
    ASSERT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    // The tail of the speech is still on its way through the server: wait for a little more take.
    const double played = audio.recordingDuration();
    // The result is not checked: running out of time here only means a shorter tail, and the word
    // score below decides.
    waitUntil([&] { return audio.recordingDuration() >= played + 0.5; }, 10000);

    record->click();
    // Real recognition takes a while, hence a limit of a full minute.
    ASSERT_TRUE(waitUntil([&] { return !step.model().isProcessing(); }, 60000));
    auto* result = part<QLabel>(step, "onboarding.liveDemo.resultText");
    ASSERT_TRUE(result);
    // Recognition of synthesized speech is not exact, so a score of 0.7 is enough and the text
    // need not match.
    EXPECT_GE(SynthesizedSpeech::wordsRecognised(sentence, result->text()), 0.7) << result->text().toStdString();
    EXPECT_EQ(part<QLabel>(step, "onboarding.liveDemo.resultCaption")->text(),
        "Transcribed successfully using System Speech!");
    expectDrawn(step, "live-demo-real-take");
}

} // namespace
