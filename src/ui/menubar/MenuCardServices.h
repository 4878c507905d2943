#pragma once

#include "app/delegate/NavigationTargets.h"

#include <optional>

class AnalyticsManager;
class AppSettings;
class AppState;
class AudioManager;
class ClipboardHistoryManager;
class Clock;
class CommitmentMemoryManager;
class CorrectionLearner;
class ModelManager;
class Pasteboard;
class PermissionsManager;
class ShortcutManager;
class TranscriptionHistoryManager;
class TranscriptionStats;

// What the status menu and its card ask of the rest of the application: dictation, the windows and
// the application's own commands. The status-bar controller's owner answers them.
class MenuCardActions
{
public:
    virtual ~MenuCardActions() = default;

    virtual void toggleDictation() = 0;
    virtual void showDashboard() = 0;
    virtual void navigateDashboard(NavigationItem item) = 0;
    virtual void showSettings(std::optional<SettingsTab> tab) = 0;
    virtual void checkForUpdates() = 0;
    virtual void quit() = 0;
    virtual void showCommitments() = 0;
    virtual void showSaylorenProfile() = 0;
};

// The services the status menu and its card read and write. Every service is there for the whole
// session; without the task store the card offers no proposals to review.
struct MenuCardServices
{
    AppState& appState;
    AppSettings& settings;
    TranscriptionHistoryManager& history;
    TranscriptionStats& stats;
    AnalyticsManager& analytics;
    ModelManager& models;
    AudioManager& audio;
    PermissionsManager& permissions;
    CorrectionLearner& learner;
    ClipboardHistoryManager& clipboardHistory;
    Pasteboard& pasteboard;
    ShortcutManager& shortcuts;
    Clock& clock;
    MenuCardActions& actions;
    CommitmentMemoryManager* commitments = nullptr;
};
