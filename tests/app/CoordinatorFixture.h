#pragma once

#include "app/dictation/AppCoordinator.h"
#include "app/dictation/DeliveredTakeRecords.h"
#include "core/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/permissions/PermissionsManager.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/settings/OnboardingStateStore.h"
#include "services/text/ActiveBrowserInspector.h"
#include "services/text/TranscriptChain.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeAudioServices.h"
#include "support/fakes/FakeBrowserTabReader.h"
#include "support/fakes/FakeEnhancementEngine.h"
#include "support/fakes/FakeEventTap.h"
#include "support/fakes/FakeMemoryServices.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeRecognitionEngines.h"
#include "support/fakes/FakeRecordsServices.h"
#include "support/fakes/FakeSessionPresenter.h"
#include "support/fakes/FakeSystemPermissions.h"
#include "support/fakes/FakeSystemWakeObserver.h"
#include "support/fakes/FakeTextInsertionManager.h"
#include "support/fakes/FakeTextServices.h"
#include "support/fakes/FakeWorkspace.h"
#include "support/fakes/RecordingUserNotifications.h"

#include <QCoreApplication>
#include <deque>
#include <gtest/gtest.h>
#include <memory>

// The real shortcut manager, also noting its (un)registrations in the shared log.
class RecordingShortcutManager : public ShortcutManager, public CallRecorder
{
public:
    using ShortcutManager::ShortcutManager;

    void registerGlobalShortcut() override
    {
        record(QStringLiteral("ShortcutManager.registerGlobalShortcut"));
        ShortcutManager::registerGlobalShortcut();
    }
    void unregisterGlobalShortcut() override
    {
        record(QStringLiteral("ShortcutManager.unregisterGlobalShortcut"));
        ShortcutManager::unregisterGlobalShortcut();
    }
};

// The power-mode manager with its detection replaced by a note in the shared log.
class RecordingPowerModeManager : public PowerModeManager, public CallRecorder
{
public:
    using PowerModeManager::PowerModeManager;

    QCoro::Task<> detectAndApplyPowerMode() override
    {
        record(QStringLiteral("PowerModeManager.detectAndApplyPowerMode"));
        co_return;
    }
};

// A coordinator wired to recording fakes, a manual clock and fresh defaults. Every fake also writes
// to `log`, so a test sees the order of calls across services.
class CoordinatorFixture : public testing::Test
{
protected:
    CoordinatorFixture()
    {
        for (CallRecorder* fake : std::initializer_list<CallRecorder*> { &audio, &vad, &sounds, &systemAudio, &models,
                 &transcription, &whisper, &parakeet, &senseVoice, &paraformer, &insertion, &enhancement, &analytics,
                 &cleanup, &performance, &history, &usage, &presenter, &powerModes, &dictionary, &fillers,
                 &correctionLearner, &autoSend, &screenContext, &stats, &memory, &commitments })
            fake->sharedLog = &log;
    }

    UserDefaults& defaults() { return UserDefaults::standard(); }
    ManualClock& clock() { return env.clock(); }

    AppCoordinator::Dependencies dependencies()
    {
        AppCoordinator::Dependencies deps { appState, AppSettings::shared(), *notifications, ErrorLogger::shared(),
            defaults(), clock(), NotificationCenter::shared(), systemPermissions, wakeObserver, models,
            *swapped.analytics, *permissions, *shortcut, audio, vad, sounds, systemAudio, *swapped.transcription,
            *swapped.insertion, *swapped.enhancement, *swapped.history, cleanup, *swapped.performance, usage,
            *swapped.groq, *swapped.deepgram, *swapped.liveSessions, makeTranscriptChain(), *swapped.dictionary,
            screenContext, correctionLearner, autoSend, [this]() -> PowerModeManager& { return powerModes; }, workspace,
            [this]() -> MultiHotkeyManager* {
                ++multiHotkeyManagerReads;
                return nullptr;
            },
            swapped.whisper, swapped.parakeet, swapped.senseVoice, swapped.paraformer };
        return deps;
    }

    // The chain of the next coordinator, over the services swapped in; the earlier chains stay for
    // the coordinators still using them.
    TranscriptChain& makeTranscriptChain()
    {
        return chains.emplace_back(
            TranscriptChain::Dependencies { AppSettings::shared(), *swapped.dictionary, *swapped.fillers, defaults(),
                [this]() -> std::optional<QString> {
                    const std::optional<PowerMode>& mode = powerModes.currentPowerMode();
                    return mode ? mode->postTranscriptionCommand : std::nullopt;
                },
                // The hook's command is noted, not run.
                [this](const QString& command, const QString& transcript) {
                    const QString call = QStringLiteral("hook(%1, %2)").arg(command, transcript);
                    hooks << call;
                    log << call;
                } });
    }
    // The chain of the last coordinator made.
    TranscriptChain& transcriptChain() { return chains.back(); }

    // The records of delivered takes, subscribed to `coordinator` as the composition root subscribes
    // the program's stores.
    void subscribeRecords(AppCoordinator& coordinator)
    {
        TranscriptionHistoryManager& history = *swapped.history;
        TranscriptionStats& stats = *swapped.stats;
        SaylorenMemoryManager& memory = *swapped.memory;
        CommitmentMemoryManager& tasks = *swapped.commitments;
        AnalyticsManager& analytics = *swapped.analytics;
        coordinator.recordDeliveredTakes(&history, QStringLiteral("history"),
            [&history](const DeliveredTake& take) { DeliveredTakeRecords::keepInHistory(history, take); });
        coordinator.recordDeliveredTakes(
            &stats, QStringLiteral("statistics"), [this, &stats](const DeliveredTake& take) {
                DeliveredTakeRecords::countInStatistics(stats, appState, take);
            });
        coordinator.recordDeliveredTakes(&memory, QStringLiteral("memory"),
            [&memory](const DeliveredTake& take) { DeliveredTakeRecords::keepInMemory(memory, take); });
        coordinator.recordDeliveredTakes(&tasks, QStringLiteral("task list"),
            [this, &tasks](const DeliveredTake& take) { DeliveredTakeRecords::findTasks(tasks, clock(), take); });
        coordinator.recordDeliveredTakes(&analytics, QStringLiteral("analytics"),
            [&analytics](const DeliveredTake& take) { DeliveredTakeRecords::countInAnalytics(analytics, take); });
    }

    // Onboarding is complete unless a test says otherwise. The permissions manager and the shortcut
    // are real, over the desktop fakes, and made here so a test can script the desktop first.
    std::unique_ptr<AppCoordinator> makeCoordinator(bool onboardingDone = true)
    {
        defaults().setBool(QStringLiteral("hasCompletedOnboarding"), onboardingDone);
        onboarding
            = std::make_unique<OnboardingStateStore>(defaults(), QStringList(), OnboardingStateStore::Environment());
        permissions = std::make_unique<PermissionsManager>(systemPermissions, accessibility, clock());
        shortcut = std::make_unique<RecordingShortcutManager>(defaults(), eventTap, accessibility, *onboarding);
        auto coordinator = std::make_unique<AppCoordinator>(dependencies());
        coordinator->setPresenter(&presenter);
        subscribeRecords(*coordinator);
        return coordinator;
    }

    // Runs the work the coordinator queued for the next turn of the event loop.
    static void runQueuedWork() { QCoreApplication::processEvents(); }
    // Runs queued work and what it queues in turn, such as an engine's answer and the insertion of
    // the text it delivers.
    static void runAllQueuedWork()
    {
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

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
    FakeSystemPermissions systemPermissions;
    FakeAccessibility accessibility;
    FakeEventTap eventTap;
    std::unique_ptr<OnboardingStateStore> onboarding;
    std::unique_ptr<PermissionsManager> permissions;
    std::unique_ptr<RecordingShortcutManager> shortcut;
    FakeSystemWakeObserver wakeObserver;
    int multiHotkeyManagerReads = 0;
    RecordingUserNotifications notificationCenter;
    FakePasteboard notificationPasteboard;
    std::unique_ptr<NotificationManager> notifications
        = std::make_unique<NotificationManager>(notificationCenter, AppSettings::shared(), notificationPasteboard);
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
    // What a take's text goes through; the power-mode manager is the real one over a fake desktop.
    FakeWorkspace workspace;
    FakeBrowserTabReader tabReader;
    ActiveBrowserInspector inspector { workspace, tabReader };
    RecordingPowerModeManager powerModes { UserDefaults::standard(), env.clock(), workspace, inspector,
        AppSettings::shared(), NotificationCenter::shared() };
    FakeDictionaryManager dictionary;
    FakeFillerWordManager fillers;
    FakeCorrectionLearner correctionLearner;
    FakeAutoSendService autoSend;
    FakeScreenContextManager screenContext;
    FakeTranscriptionStats stats;
    FakeSaylorenMemoryManager memory;
    FakeCommitmentMemoryManager commitments;
    // The hook commands the power modes started, as "hook(command, transcript)".
    QStringList hooks;
    std::deque<TranscriptChain> chains;
    FakeGroqTranscriptionService unusedGroq;
    FakeDeepgramTranscriptionService unusedDeepgram;
    // Cloud takes reach these only where a test gives its own services.
    DeepgramStreamingSessions unusedLiveSessions { { QUrl(QStringLiteral("http://127.0.0.1:1")), 60'000, 900 },
        env.clock() };
    // The services a test puts in place of the fixture's own before it makes the coordinator.
    struct Swapped
    {
        AnalyticsManager* analytics;
        AIEnhancementEngine* enhancement;
        TranscriptionHistoryManager* history;
        PerformanceMonitor* performance;
        GroqTranscriptionService* groq;
        DeepgramTranscriptionService* deepgram;
        DeepgramStreamingSessions* liveSessions;
        DictionaryManager* dictionary;
        FillerWordManager* fillers;
        TranscriptionStats* stats;
        WhisperEngine* whisper;
        ParakeetEngine* parakeet;
        SenseVoiceEngine* senseVoice;
        ParaformerEngine* paraformer;
        SaylorenMemoryManager* memory;
        CommitmentMemoryManager* commitments;
        TextInsertionManager* insertion;
        TranscriptionEngine* transcription;
    } swapped { &analytics, &enhancement, &history, &performance, &unusedGroq, &unusedDeepgram, &unusedLiveSessions,
        &dictionary, &fillers, &stats, &whisper, &parakeet, &senseVoice, &paraformer, &memory, &commitments, &insertion,
        &transcription };
};
