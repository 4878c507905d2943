// Hotkey gestures: the global shortcut only says that its key went down or up; this turns those two
// signals into toggles, push-to-talk holds, discarded quick taps and double presses.

#include "app/AppCoordinator.h"
#include "app/SessionPresenter.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

#include <QPointer>

void AppCoordinator::setupKeyboardShortcut()
{
    ShortcutManager* shortcut = shortcutManager();
    if (!shortcut)
        return;
    // The shortcut manager may outlive a coordinator made for a test; its callbacks must not.
    shortcut->onShortcutTriggered = [self = QPointer<AppCoordinator>(this)] {
        if (self)
            self->handleShortcutPressed();
    };
    shortcut->onShortcutReleased = [self = QPointer<AppCoordinator>(this)] {
        if (self)
            self->handleShortcutReleased();
    };
}

void AppCoordinator::handleShortcutPressed()
{
    if (PermissionsManager* permissions = permissionsManager();
        permissions && !permissions->hasAccessibilityPermission()) {
        // Refreshes a stale flag when trust was granted meanwhile, otherwise prompts and watches for
        // the grant; dictation is left alone either way.
        permissions->requestAccessibilityPermission();
        return;
    }

    if (m_deps.settings.recordingMode() == RecordingMode::toggle) {
        toggleDictation();
        return;
    }

    if (gesturePendingBlipStop.isActive()) {
        gesturePendingBlipStop.cancel();
        gesturePendingBlipStop = TimerHandle();
        gestureConsumedRelease = true;
        handleDoublePress();
        return;
    }

    gestureLastPressAt = m_deps.clock.now();
    if (m_deps.appState.recordingState() == RecordingState::idle())
        toggleDictation();
}

void AppCoordinator::handleShortcutReleased()
{
    if (m_deps.settings.recordingMode() == RecordingMode::toggle)
        return;

    if (gestureConsumedRelease) {
        gestureConsumedRelease = false;
        gestureLastPressAt.reset();
        return;
    }

    if (m_deps.appState.recordingState() != RecordingState::recording())
        return;

    if (!gestureLastPressAt || gestureLastPressAt->msecsTo(m_deps.clock.now()) >= gestureHoldThreshold) {
        toggleDictation();
        return;
    }

    // Too short for a hold: wait whether a second press makes it a double press.
    gesturePendingBlipStop.cancel();
    gesturePendingBlipStop = m_deps.clock.callAfter(gestureTapResolutionDelay, this, [this] { discardQuickTap(); });
}

void AppCoordinator::discardQuickTap()
{
    gesturePendingBlipStop = TimerHandle();
    gestureLastPressAt.reset();
    if (m_deps.appState.recordingState() == RecordingState::recording()) {
        suppressNextNoSpeechNotice = true;
        toggleDictation();
    }
}

void AppCoordinator::handleDoublePress()
{
    if (m_deps.appState.recordingState() == RecordingState::recording()) {
        suppressNextNoSpeechNotice = true;
        toggleDictation();
    }
    gestureLastPressAt.reset();
    if (bringMainWindowForward)
        bringMainWindowForward();
}
