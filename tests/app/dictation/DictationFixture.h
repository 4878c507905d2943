#pragma once

#include "app/CoordinatorFixture.h"

// A coordinator ready to dictate: microphone granted, recording fakes, a model chosen by the test.
class DictationFixture : public CoordinatorFixture
{
protected:
    DictationFixture()
    {
        coordinator = makeDictationCoordinator();
        QObject::connect(&appState, &AppState::recordingStateChanged, &appState,
            [this](const RecordingState& changed) { states << FakeSessionPresenter::describe(changed); });
        QObject::connect(&appState, &AppState::recordingStatusDetailChanged, &appState, [this] {
            if (const std::optional<QString> text = appState.recordingStatusDetail())
                details << *text;
        });
        permissions->checkMicrophonePermission();
        audio.format = AudioFormat { 48000, 1 };
        audio.stopResult = QByteArray(3200, '\x01');
        audio.duration = 3.0;
        // Voice activity off unless a test looks at the gate.
        vad.scriptedConfig.enabled = false;
        // A first launch switches muting on; tests that look at it switch it on themselves.
        settings().setMuteBackgroundAudio(false);
        WhisperTranscriptionResult batchResult;
        batchResult.outputText = batchResult.originalText = QStringLiteral("batch engines heard this");
        parakeet.transcribeResult = senseVoice.transcribeResult = paraformer.transcribeResult = batchResult;
    }

    // `adjust` swaps services in before the coordinator is made (real stores instead of fakes).
    using Adjustment = std::function<void(Swapped&)>;
    std::unique_ptr<AppCoordinator> makeDictationCoordinator(const Adjustment& adjust = {})
    {
        // A second coordinator replaces the first with all it listens through.
        coordinator.reset();
        shortcut.reset();
        permissions.reset();
        // Onboarding is left incomplete: start-up is not what these tests look at.
        onboarding
            = std::make_unique<OnboardingStateStore>(defaults(), QStringList(), OnboardingStateStore::Environment());
        permissions = std::make_unique<PermissionsManager>(systemPermissions, accessibility, clock());
        shortcut = std::make_unique<RecordingShortcutManager>(defaults(), eventTap, accessibility, *onboarding);
        if (adjust)
            adjust(swapped);
        auto made = std::make_unique<AppCoordinator>(dependencies());
        made->setPresenter(&presenter);
        subscribeRecords(*made);
        return made;
    }

    AppSettings& settings() { return AppSettings::shared(); }
    RecordingState state() const { return appState.recordingState(); }
    std::optional<QString> detail() const { return appState.recordingStatusDetail(); }

    // The notices posted so far, as "title | body".
    QStringList notices() const
    {
        QStringList shown;
        for (const NotificationRequest& request : notificationCenter.requests)
            shown << request.content.title + QStringLiteral(" | ") + request.content.body;
        return shown;
    }

    static AIModel whisperModel()
    {
        return model("whisper-small", AIModelBackend::whisper, ModelCategory::local, "Whisper Small");
    }
    static AIModel appleSpeechModel()
    {
        return model("apple-speech", AIModelBackend::appleSpeech, ModelCategory::local, "Apple Speech", true, true);
    }
    static AIModel parakeetModel()
    {
        return model("parakeet-tdt-0.6b-v3", AIModelBackend::parakeet, ModelCategory::local, "Parakeet V3");
    }

    // A Whisper model that is installed, usable and already loaded in the engine.
    void chooseLoadedWhisper()
    {
        const AIModel m = whisperModel();
        models.usableModelIds.insert(m.id);
        models.setCurrentModel(m);
        whisper.available = true;
        whisper.loadedName = m.name;
    }

    // Starts a take with the current model and clears the log, so a test sees only what follows.
    void startTake()
    {
        coordinator->toggleDictation();
        runQueuedWork();
        ASSERT_EQ(state(), RecordingState::recording());
        log.clear();
    }

    // Every state and every status text the session went through, in order.
    QStringList states;
    QStringList details;
    std::unique_ptr<AppCoordinator> coordinator;
};
