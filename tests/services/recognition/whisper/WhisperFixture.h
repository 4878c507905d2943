#pragma once

#include "platform/NotificationCenter.h"
#include "platform/PrivateFiles.h"
#include "platform/UserDefaults.h"
#include "services/recognition/PackageWhisperEngine.h"
#include "services/settings/AppSettings.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakeRecordsServices.h"
#include "support/fakes/FakeWhisperPackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>
#include <cmath>
#include <gtest/gtest.h>

using WhisperError = WhisperEngine::WhisperError;
using WhisperOutcome = Expected<WhisperTranscriptionResult, WhisperError>;

// A tone (or silence at level 0) of `seconds` at `rate` with `channels` channels.
inline AudioBuffer toneBuffer(double seconds, float level = 0.3f, double rate = 16000.0, int channels = 1)
{
    AudioBuffer buffer;
    buffer.format = { rate, channels };
    const auto frames = std::size_t(std::llround(seconds * rate));
    for (int c = 0; c < channels; ++c) {
        std::vector<float> samples(frames);
        for (std::size_t i = 0; i < frames; ++i)
            samples[i] = level * float(std::sin(2.0 * M_PI * 220.0 * double(i) / rate));
        buffer.channels.push_back(std::move(samples));
    }
    return buffer;
}

inline AIModel whisperModel(const QString& id, const std::optional<QString>& folder)
{
    AIModel model;
    model.id = id;
    model.name = id + QStringLiteral(" name");
    model.backend = AIModelBackend::whisper;
    if (folder)
        model.localPath = QUrl::fromLocalFile(*folder);
    return model;
}

// The engine over the scripted package, with scripted voice activity; texts leave it marked by the
// self-correction step so a test sees where that step ran.
class WhisperFixture : public ::testing::Test
{
protected:
    WhisperFixture()
    {
        settings().setPreferredLanguage(QStringLiteral("en-US"));
        settings().setAutoDetectLanguage(false);
        settings().setTranslateToEnglish(false);
        settings().setPreviewTier(PreviewTier::balanced);
        notifications.addObserver(QStringLiteral("LiveTranscriptionUpdate"), nullptr,
            [this](const Notification& note) { updates << note.userInfo; });
    }
    ~WhisperFixture() override { m_engine.reset(); }

    AppSettings& settings() { return AppSettings::shared(); }

    PackageWhisperEngine& engine()
    {
        if (!m_engine) {
            m_engine = std::make_unique<PackageWhisperEngine>(PackageWhisperEngine::Dependencies {
                package,
                env.clock(),
                settings(),
                notifications,
                [this] { return &models; },
                [this] { return &monitor; },
                [this] { return vadEnabled; },
                [this](QList<float> samples) -> QCoro::Task<Expected<QList<SpeechSpan>, FluidVADError>> {
                    spanRequests << samples.size();
                    if (vadFailure)
                        co_return unexpected(*vadFailure);
                    co_return QList<SpeechSpan>(spans);
                },
                corrections,
                env.path(QStringLiteral("WhisperModels")),
            });
        }
        return *m_engine;
    }

    // A model folder that exists, holding nothing the fake needs.
    QString modelFolder(const QString& name = QStringLiteral("base"))
    {
        const QString folder = env.path(QStringLiteral("WhisperModels/") + name);
        QDir().mkpath(folder);
        return folder;
    }

    // Loads a model through the scripted package and forgets the calls it made.
    void loadReadyModel(const QString& id = QStringLiteral("whisper-base"))
    {
        bool done = false;
        engine().loadModel(whisperModel(id, modelFolder(id)), [&done](Expected<void, WhisperError> result) {
            EXPECT_TRUE(result.hasValue());
            done = true;
        });
        turn();
        ASSERT_TRUE(done);
        package.calls.clear();
        package.loads.clear();
    }

    // The engine goes away while its work may still be in flight.
    void destroyEngine() { m_engine.reset(); }

    WhisperEngine::ResultCompletion collect()
    {
        return [this](WhisperOutcome outcome) { outcomes << outcome; };
    }

    // A few turns of the event loop: enough for a resumed wait and the delivery it queues.
    static void turn()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    TestEnvironment env;
    FakeWhisperPackage package;
    FakeModelManager models;
    FakePerformanceMonitor monitor;
    NotificationCenter notifications;
    bool vadEnabled = false;
    QList<SpeechSpan> spans;
    std::optional<FluidVADError> vadFailure;
    QList<qsizetype> spanRequests;
    std::function<QString(const QString&)> corrections = [](const QString& text) { return text; };
    QList<QVariantMap> updates;
    QList<WhisperOutcome> outcomes;

private:
    std::unique_ptr<PackageWhisperEngine> m_engine;
};
