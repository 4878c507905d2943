#include "ui/settings/PermissionsPrivacySettingsViewModel.h"

#include "platform/Accessibility.h"
#include "services/permissions/PermissionsManager.h"

#include <QPointer>

namespace PermissionsPrivacySettingsViewModel {

namespace {
// `obtainable` false: nothing could grant the permission on this session, so the row only says why.
Row makeRow(Permission permission, const QString& title, const QString& description, bool hasPermission,
    bool activatesAfterRelaunch, const QString& guidance, bool obtainable = true)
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
    row.showsGrantButton = !hasPermission && obtainable;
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
            flags.screenCaptureActivatesAfterRelaunch,
            flags.screenCaptureAvailable ? QString() : screenCaptureUnavailableGuidance, flags.screenCaptureAvailable),
    };
}

void grant(PermissionsManager& permissions, Accessibility& accessibility, Permission permission)
{
    switch (permission) {
    case Permission::microphone:
        // A re-check after the answer catches a device connected since; the answer can come after the
        // manager is gone.
        permissions.requestMicrophonePermission([manager = QPointer<PermissionsManager>(&permissions)](bool) {
            if (manager)
                manager->checkMicrophonePermission();
        });
        return;
    case Permission::accessibility:
        // Trust given while the flag still reads false is only caught up with: no prompt.
        if (Accessibility::allowsInput(accessibility.checkTrust()))
            permissions.checkAccessibilityPermission();
        else
            permissions.requestAccessibilityPermission();
        return;
    case Permission::screenRecording:
        permissions.requestScreenRecordingPermission();
        return;
    }
}

} // namespace PermissionsPrivacySettingsViewModel
