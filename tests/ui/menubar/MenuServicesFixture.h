#pragma once

#include "platform/UserDefaults.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/permissions/PermissionsManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/settings/OnboardingStateStore.h"
#include "services/text/ClipboardHistoryManager.h"
#include "support/TestEnvironment.h"
#include "support/fakes/CallRecorder.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeAudioServices.h"
#include "support/fakes/FakeEventTap.h"
#include "support/fakes/FakeMemoryServices.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeRecognitionEngines.h"
#include "support/fakes/FakeRecordsServices.h"
#include "support/fakes/FakeSystemPermissions.h"
#include "support/fakes/FakeTextServices.h"
#include "support/fakes/FakeWorkspace.h"
#include "support/fakes/RecordingUserNotifications.h"
#include "ui/menubar/MenuCardServices.h"
#include "ui/menubar/SaylorenMenuPresentationState.h"
#include "ui/menubar/StatusBarController.h"

// Records what the menu asked of the application.
class RecordingMenuActions final : public MenuCardActions, public CallRecorder
{
public:
    void toggleDictation() override { record(QStringLiteral("toggleDictation")); }
    void showDashboard() override { record(QStringLiteral("showDashboard")); }
    void navigateDashboard(NavigationItem item) override
    {
        record(QStringLiteral("navigateDashboard ") + NavigationTargets::rawValue(item));
    }
    void showSettings(std::optional<SettingsTab> tab) override
    {
        record(QStringLiteral("showSettings ") + (tab ? NavigationTargets::rawValue(*tab) : QStringLiteral("none")));
    }
    void checkForUpdates() override { record(QStringLiteral("checkForUpdates")); }
    void quit() override { record(QStringLiteral("quit")); }
    void showCommitments() override { record(QStringLiteral("showCommitments")); }
    void showSaylorenProfile() override { record(QStringLiteral("showSaylorenProfile")); }
};

// A Parakeet engine whose model load a test moves on.
class LoadingParakeetEngine final : public FakeParakeetEngine
{
public:
    using LocalBatchEngine::setLoadingProgress;
};

// The services the status menu and its card read, in a temporary home: the real settings, state,
// permissions, shortcut manager and clipboard history on the test's preferences file, fakes for the
// rest. `menuServices` and `presentation` are what a card or one of its tabs is made with.
class MenuServicesFixture
{
public:
    MenuServicesFixture()
        : appState(UserDefaults::standard(), env.clock())
        , permissions(systemPermissions, accessibility, env.clock())
        , clipboardHistory(pasteboard, workspace, env.clock())
        , onboarding(UserDefaults::standard(), QStringList(), OnboardingStateStore::Environment())
        , shortcuts(UserDefaults::standard(), eventTap, accessibility, onboarding)
        , notices(notificationCenter, AppSettings::shared(), pasteboard)
    { }

    MenuCardServices services()
    {
        return { appState, AppSettings::shared(), history, stats, analytics, models, audio, permissions, learner,
            *m_clipboardHistory, *m_pasteboard, shortcuts, env.clock(), actions, &commitments };
    }
    // The menu copies to and reads `clipboard` (a test on a real display gives the desktop's own) and
    // `clipboardHistory` kept over it, instead of the in-memory ones.
    void useClipboard(Pasteboard& clipboard, ClipboardHistoryManager& clipboardHistory)
    {
        m_pasteboard = &clipboard;
        m_clipboardHistory = &clipboardHistory;
    }
    StatusBarController::Dependencies dependencies(RecordingOverlays* overlays = nullptr)
    {
        return { services(), ErrorLogger::shared(), notices, &whisper, &parakeet, overlays };
    }
    AppSettings& settings() { return AppSettings::shared(); }

    TestEnvironment env;
    AppState appState;
    FakeTranscriptionHistoryManager history;
    FakeTranscriptionStats stats;
    FakeAnalyticsManager analytics;
    FakeModelManager models;
    FakeAudioManager audio;
    FakeSystemPermissions systemPermissions;
    FakeAccessibility accessibility;
    PermissionsManager permissions;
    FakeCorrectionLearner learner;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    ClipboardHistoryManager clipboardHistory;
    FakeEventTap eventTap;
    OnboardingStateStore onboarding;
    ShortcutManager shortcuts;
    RecordingMenuActions actions;
    RecordingUserNotifications notificationCenter;
    NotificationManager notices;
    FakeWhisperEngine whisper;
    LoadingParakeetEngine parakeet;
    FakeCommitmentMemoryManager commitments;
    SaylorenMenuPresentationState presentation { env.clock() };

private:
    Pasteboard* m_pasteboard = &pasteboard;
    ClipboardHistoryManager* m_clipboardHistory = &clipboardHistory;

public:
    // Made with the fixture, over the in-memory clipboard.
    MenuCardServices menuServices = services();
};
