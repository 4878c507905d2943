/*
 * Builds the set of services a menu card tab takes, and records the actions the tab asks for
 * instead of carrying them out. Members are initialised in the order they are declared and many
 * take references to earlier ones, so moving a line can hand out an object that isn't built yet. A
 * test drives the fakes and the real managers through their members, and the tab sees the same
 * objects through services.
 */
#pragma once

#include "platform/UserDefaults.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/permissions/PermissionsManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/settings/OnboardingStateStore.h"
#include "services/text/ClipboardHistoryManager.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeAudioServices.h"
#include "support/fakes/FakeEventTap.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeRecordsServices.h"
#include "support/fakes/FakeSystemPermissions.h"
#include "support/fakes/FakeTextServices.h"
#include "support/fakes/FakeWorkspace.h"
#include "ui/menubar/MenuCardServices.h"
#include "ui/menubar/SaylorenMenuPresentationState.h"

#include <QStringList>

// The menu card's actions, written down in the order asked.
class RecordingMenuCardActions : public MenuCardActions
{
public:
    // One entry per call, with the argument in brackets where there is one, so a test can compare
    // names, arguments and order in a single check.
    QStringList calls;

    void toggleDictation() override { calls << QStringLiteral("toggleDictation"); }
    void showDashboard() override { calls << QStringLiteral("showDashboard"); }
    void navigateDashboard(NavigationItem item) override
    {
        // The item is written as its enum number, so reordering the enum changes the recorded
        // text.
        calls << QStringLiteral("navigateDashboard(%1)").arg(int(item));
    }
    void showSettings(std::optional<SettingsTab> tab) override
    {
        // A call without a tab is written as -1, which keeps it apart from a tab whose number is
        // 0.
        calls << QStringLiteral("showSettings(%1)").arg(tab ? int(*tab) : -1);
    }
    void checkForUpdates() override { calls << QStringLiteral("checkForUpdates"); }
    void quit() override { calls << QStringLiteral("quit"); }
};

// Everything a card tab reads, in a temporary home: the real settings, state, clipboard history and
// shortcut manager on the test's preferences file, the desktop and the records as fakes.
struct CardTabServices
{
    // First, so that it exists before the members below ask for the standard preferences, and goes
    // away after them.
    TestEnvironment env;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    FakeSystemPermissions systemPermissions;
    FakeAccessibility accessibility;
    FakeEventTap eventTap;
    OnboardingStateStore onboarding { UserDefaults::standard(), QStringList {}, OnboardingStateStore::Environment {} };
    ShortcutManager shortcuts { UserDefaults::standard(), eventTap, accessibility, onboarding };
    AppState appState { UserDefaults::standard(), env.clock() };
    FakeTranscriptionHistoryManager history;
    FakeTranscriptionStats stats;
    FakeAnalyticsManager analytics;
    FakeModelManager models;
    FakeAudioManager audio;
    PermissionsManager permissions { systemPermissions, accessibility, env.clock() };
    FakeCorrectionLearner learner;
    ClipboardHistoryManager clipboardHistory { pasteboard, workspace, env.clock() };
    RecordingMenuCardActions actions;
    // The settings are the shared object, not a member. Everything else passed here is declared
    // above and so already built.
    MenuCardServices services { appState, AppSettings::shared(), history, stats, analytics, models, audio, permissions,
        learner, clipboardHistory, pasteboard, shortcuts, env.clock(), actions };
    SaylorenMenuPresentationState presentation { env.clock() };
};
