#include "ui/settings/PermissionsPrivacySettingsViewModel.h"

namespace PermissionsPrivacySettingsViewModel {

namespace {
Row makeRow(Permission permission, const QString& title, const QString& description, bool hasPermission,
    bool activatesAfterRelaunch, const QString& guidance)
{
    Row row;
    row.permission = permission;
    row.title = title;
    row.description = description;
    row.hasPermission = hasPermission;
    row.activatesAfterRelaunch = activatesAfterRelaunch;
    if (hasPermission && activatesAfterRelaunch)
        row.relaunchNote = relaunchNoteText;
    // Shown for as long as the permission is missing: the desktop has no pane that "Grant" could open.
    if (!hasPermission)
        row.guidance = guidance;
    row.showsGrantButton = !hasPermission;
    return row;
}
} // namespace

QList<Row> rows(const Flags& flags)
{
    return {
        makeRow(Permission::microphone, QStringLiteral("Microphone Access"),
            QStringLiteral("Required to record audio for transcription."), flags.hasMicrophonePermission, false,
            microphoneGuidance),
        makeRow(Permission::accessibility, QStringLiteral("Accessibility API"),
            QStringLiteral("Required to register hotkeys and insert text directly."), flags.hasAccessibilityPermission,
            false, flags.accessibilityStatusText),
        makeRow(Permission::screenRecording, QStringLiteral("Screen Recording"),
            QStringLiteral("Required for context-aware transcription hints."), flags.hasScreenRecordingPermission,
            flags.screenCaptureActivatesAfterRelaunch, QString()),
    };
}

} // namespace PermissionsPrivacySettingsViewModel
