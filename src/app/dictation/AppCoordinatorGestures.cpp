// The coordinator's side of the hotkey gestures: the shortcut's signals go to HotkeyGestures, which
// answers with toggles, quiet stops and double presses.

#include "app/dictation/AppCoordinator.h"
#include "app/dictation/SessionPresenter.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

#include <QPointer>

void AppCoordinator::setupKeyboardShortcut()
{
    ShortcutManager& shortcut = m_deps.shortcutManager;
    // The shortcut manager may outlive a coordinator made for a test; its callbacks must not.
    shortcut.onShortcutTriggered = [self = QPointer<AppCoordinator>(this)] {
        if (self)
            self->handleShortcutPressed();
    };
    shortcut.onShortcutReleased = [self = QPointer<AppCoordinator>(this)] {
        if (self)
            self->handleShortcutReleased();
    };
    shortcut.onShortcutCancelled = [self = QPointer<AppCoordinator>(this)] {
        if (self)
            self->handleShortcutCancelled();
    };
}

void AppCoordinator::handleShortcutPressed()
{
    PermissionsManager& permissions = m_deps.permissionsManager;
    if (!permissions.hasAccessibilityPermission()) {
        // Refreshes a stale flag when trust was granted meanwhile, otherwise prompts and watches for
        // the grant; dictation is left alone either way.
        permissions.requestAccessibilityPermission();
        return;
    }
    m_gestures.handlePress(m_deps.shortcutManager.isModifierOnlyShortcut());
}

void AppCoordinator::handleShortcutReleased()
{
    m_gestures.handleRelease();
}

void AppCoordinator::handleShortcutCancelled()
{
    m_gestures.handleCancel();
}

void AppCoordinator::stopQuietly()
{
    if (m_deps.appState.recordingState() == RecordingState::recording()) {
        suppressNextNoSpeechNotice = true;
        toggleDictation();
    }
}

void AppCoordinator::handleDoublePress()
{
    stopQuietly();
    emit mainWindowRequested();
}
