#pragma once

#include <QList>
#include <QString>

class Accessibility;
class PermissionsManager;

// What the Permissions tab shows, decided from the permissions manager's flags alone: the tab keeps
// no state of its own.
namespace PermissionsPrivacySettingsViewModel {

enum class Permission
{
    microphone,
    accessibility,
    screenRecording
};

// The manager's published flags, read each time the tab is drawn.
struct Flags
{
    bool hasMicrophonePermission = false;
    bool hasAccessibilityPermission = false;
    bool hasScreenRecordingPermission = false;
    bool screenCaptureActivatesAfterRelaunch = false;
    // Why accessibility is (not) available on this session.
    QString accessibilityStatusText;
    // False where screen capture cannot be had in this session at all.
    bool screenCaptureAvailable = true;
};

struct Row
{
    Permission permission = Permission::microphone;
    QString title;
    QString description;
    bool hasPermission = false;
    bool activatesAfterRelaunch = false;
    // Under the description; empty when hidden.
    QString relaunchNote;
    // What to do on this computer while the permission is missing, where there is no settings pane to
    // send the user to; empty when hidden.
    QString guidance;
    // "Grant" while missing and obtainable on this session; the green "Granted" label shows once
    // granted, and neither where nothing could grant it.
    bool showsGrantButton = true;
};

inline const QString headline = QStringLiteral("System Permissions");
inline const QString grantedText = QStringLiteral("Granted");
inline const QString grantText = QStringLiteral("Grant");
inline const QString relaunchNoteText = QStringLiteral("Granted — takes effect next time Sayloren starts.");
inline const QString microphoneGuidance = QStringLiteral(
    "No microphone found. Connect one, or check the input device in the sound settings (PipeWire/PulseAudio).");
inline const QString screenCaptureUnavailableGuidance
    = QStringLiteral("No X11 display is reachable (a Wayland session without XWayland?): window titles come from "
                     "the X11 window list, so there are no context-aware hints; dictation works without them.");

// The microphone, accessibility and screen-recording rows, top to bottom.
QList<Row> rows(const Flags& flags);

// What "Grant" does for `permission`; every view that offers the button asks through here.
void grant(PermissionsManager& permissions, Accessibility& accessibility, Permission permission);

} // namespace PermissionsPrivacySettingsViewModel
