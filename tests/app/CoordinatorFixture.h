#pragma once

#include "app/AppCoordinator.h"
#include "core/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/settings/AppState.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeAudioServices.h"
#include "support/fakes/FakeEnhancementEngine.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakeRecognitionEngines.h"
#include "support/fakes/FakeRecordsServices.h"
#include "support/fakes/FakeSessionPresenter.h"
#include "support/fakes/FakeTextInsertionManager.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

// A coordinator wired to recording fakes, a manual clock and fresh defaults. Every fake also writes
// to `log`, so a test sees the order of calls across services.
class CoordinatorFixture : public testing::Test
{
protected:
    CoordinatorFixture()
    {
        for (CallRecorder* fake : std::initializer_list<CallRecorder*> { &audio, &vad, &sounds, &systemAudio, &models,
                 &transcription, &whisper, &parakeet, &senseVoice, &paraformer, &insertion, &enhancement, &analytics,
                 &cleanup, &performance, &history, &usage, &presenter })
            fake->sharedLog = &log;
    }

    UserDefaults& defaults() { return UserDefaults::standard(); }
    ManualClock& clock() { return env.clock(); }

    AppCoordinator::Dependencies dependencies()
    {
        AppCoordinator::Dependencies deps { appState, defaults(), clock(), NotificationCenter::shared() };
        deps.modelManager = &models;
        deps.analyticsManager = &analytics;
        deps.audioManager = [this] { return &audio; };
        deps.vadManager = [this] { return &vad; };
        deps.soundManager = [this] { return &sounds; };
        deps.systemAudioManager = [this] { return &systemAudio; };
        deps.transcriptionEngine = [this] { return &transcription; };
        deps.whisperEngine = [this] { return &whisper; };
        deps.parakeetEngine = [this] { return &parakeet; };
        deps.senseVoiceEngine = [this] { return &senseVoice; };
        deps.paraformerEngine = [this] { return &paraformer; };
        deps.textInsertionManager = [this] { return &insertion; };
        deps.enhancementEngine = [this] { return &enhancement; };
        deps.historyManager = [this] { return &history; };
        deps.audioCleanupManager = [this] { return &cleanup; };
        deps.performanceMonitor = [this] { return &performance; };
        deps.usageMeter = [this] { return &usage; };
        return deps;
    }

    // Onboarding is complete unless a test says otherwise.
    std::unique_ptr<AppCoordinator> makeCoordinator(bool onboardingDone = true)
    {
        defaults().setBool(QStringLiteral("hasCompletedOnboarding"), onboardingDone);
        auto coordinator = std::make_unique<AppCoordinator>(dependencies());
        coordinator->setPresenter(&presenter);
        return coordinator;
    }

    // Runs the work the coordinator queued for the next turn of the event loop.
    static void runQueuedWork() { QCoreApplication::processEvents(); }

    static AIModel model(const QString& id, AIModelBackend backend, ModelCategory category, const QString& name = {},
        bool installed = true, bool builtIn = false)
    {
        AIModel m;
        m.id = id;
        m.backend = backend;
        m.category = category;
        m.name = name.isEmpty() ? id : name;
        m.isInstalled = installed;
        m.isBuiltIn = builtIn;
        return m;
    }

public:
    TestEnvironment env;
    AppState appState { UserDefaults::standard(), env.clock() };
    QStringList log;
    FakeAudioManager audio;
    FakeVADManager vad;
    FakeSoundManager sounds;
    FakeSystemAudioManager systemAudio;
    FakeModelManager models;
    FakeTranscriptionEngine transcription;
    FakeWhisperEngine whisper;
    FakeParakeetEngine parakeet;
    FakeSenseVoiceEngine senseVoice;
    FakeParaformerEngine paraformer;
    FakeTextInsertionManager insertion;
    FakeEnhancementEngine enhancement;
    FakeAnalyticsManager analytics;
    FakeAudioCleanupManager cleanup;
    FakePerformanceMonitor performance;
    FakeTranscriptionHistoryManager history;
    FakeUsageMeter usage;
    FakeSessionPresenter presenter;
};
