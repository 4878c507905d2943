/*
 * Turns the manager's permission flags into what the page shows: one row per permission, and
 * whether the flow may go on. The static functions work on a State alone, and state() takes such a
 * snapshot from the manager at the moment it is called. Rows start from those of the settings tab
 * and are then given this page's texts and its idea of a settled permission. Manager signals are
 * passed on as `changed`, and the two required permissions also ask for a sound when newly
 * granted.
 */
#include "ui/onboarding/PermissionsStepModel.h"

#include "services/permissions/PermissionsManager.h"

namespace {
// Neither this switch nor the one for descriptions has a default, so a compiler can warn when a
// new permission is left out. A value outside the enum gives an empty string.
QString onboardingTitle(PermissionsStepModel::Permission permission)
{
    switch (permission) {
    case PermissionsStepModel::Permission::microphone:
        return QStringLiteral("Microphone Access");
    case PermissionsStepModel::Permission::accessibility:
        return QStringLiteral("Accessibility API Access");
    case PermissionsStepModel::Permission::screenRecording:
        return QStringLiteral("Screen Context (Optional)");
    }
    return {};
}

QString onboardingDescription(PermissionsStepModel::Permission permission)
{
    switch (permission) {
    case PermissionsStepModel::Permission::microphone:
        return QStringLiteral("Required to record speech. Sayloren does all audio capture locally.");
    case PermissionsStepModel::Permission::accessibility:
        return QStringLiteral("Required to simulate keystrokes and insert text directly into other active apps.");
    case PermissionsStepModel::Permission::screenRecording:
        return QStringLiteral("Optional. Lets Sayloren read the active window for smarter, context-aware "
                              "transcriptions. You can enable it later in Settings.");
    }
    return {};
}
} // namespace

// The states in which asking again cannot help. rows() then counts accessibility as settled, so
// that Continue is not blocked for good; any other trust value gives false.
bool PermissionsStepModel::accessibilityUnavailable(AccessibilityTrust trust)
{
    return trust == AccessibilityTrust::noDisplay || trust == AccessibilityTrust::missingExtensions
        || trust == AccessibilityTrust::noPortal;
}

// The result depends only on `state`, and the rows keep the order of the settings tab.
QList<PermissionsStepModel::Row> PermissionsStepModel::rows(const State& state)
{
    // The tab's rows carry the guidance each missing permission needs on this computer.
    PermissionsPrivacySettingsViewModel::Flags flags;
    flags.hasMicrophonePermission = state.hasMicrophonePermission;
    flags.hasAccessibilityPermission = state.hasAccessibilityPermission;
    flags.hasScreenRecordingPermission = state.hasScreenRecordingPermission;
    flags.accessibilityStatusText = Accessibility::describe(state.accessibilityTrust);
    flags.screenCaptureAvailable = state.screenCaptureAvailable;

    QList<Row> result;
    for (const PermissionsPrivacySettingsViewModel::Row& tabRow : PermissionsPrivacySettingsViewModel::rows(flags)) {
        Row row;
        row.permission = tabRow.permission;
        row.title = onboardingTitle(tabRow.permission);
        row.description = onboardingDescription(tabRow.permission);
        row.granted = tabRow.hasPermission;
        // Only the screen context is optional; canContinue() passes over such a row whatever its
        // state.
        row.optional = tabRow.permission == Permission::screenRecording;
        row.guidance = tabRow.guidance;
        row.showsGrantButton = tabRow.showsGrantButton;
        // Granted always means settled; the two cases below add permissions that cannot be granted
        // here.
        row.settled = row.granted;
        // With `noDisplay` and no access, for example, the row ends up settled but not granted and
        // without a Grant button, leaving its guidance to explain.
        if (row.permission == Permission::accessibility && !row.granted
            && accessibilityUnavailable(state.accessibilityTrust)) {
            row.settled = true;
            row.showsGrantButton = false;
        }
        // Without an X11 display there are no window titles to allow: the tab's row already says why.
        if (row.permission == Permission::screenRecording && !row.granted && !state.screenCaptureAvailable)
            row.settled = true;
        result.append(row);
    }
    return result;
}

// With the microphone granted, accessibility at `noPortal` and no screen context this is true.
// Without the microphone it is false, whatever the others are.
bool PermissionsStepModel::canContinue(const State& state)
{
    for (const Row& row : rows(state)) {
        if (!row.optional && !row.settled)
            return false;
    }
    return true;
}

// The two known flags start from the manager's present values, so a permission granted before the
// page opened does not set off the confirm sound.
PermissionsStepModel::PermissionsStepModel(
    PermissionsManager& permissions, Accessibility& accessibility, QObject* parent)
    : QObject(parent)
    , m_permissions(permissions)
    , m_accessibility(accessibility)
    , m_microphoneGranted(permissions.hasMicrophonePermission())
    , m_accessibilityGranted(permissions.hasAccessibilityPermission())
{
    connect(&m_permissions, &PermissionsManager::hasMicrophonePermissionChanged, this,
        [this](bool value) { flagChanged(m_microphoneGranted, value); });
    connect(&m_permissions, &PermissionsManager::hasAccessibilityPermissionChanged, this,
        [this](bool value) { flagChanged(m_accessibilityGranted, value); });
    // These three signals bypass flagChanged(), so granting the screen context updates the page
    // without a sound.
    connect(
        &m_permissions, &PermissionsManager::hasScreenRecordingPermissionChanged, this, &PermissionsStepModel::changed);
    connect(&m_permissions, &PermissionsManager::accessibilityTrustChanged, this, &PermissionsStepModel::changed);
    connect(&m_permissions, &PermissionsManager::screenCaptureAvailableChanged, this, &PermissionsStepModel::changed);
}

// The values fill State by position. Three neighbours are plain bools, so a changed order would
// still compile but mix up the permissions.
PermissionsStepModel::State PermissionsStepModel::state() const
{
    return { m_permissions.hasMicrophonePermission(), m_permissions.hasAccessibilityPermission(),
        m_permissions.hasScreenRecordingPermission(), m_permissions.accessibilityTrust(),
        m_permissions.screenCaptureAvailable() };
}

// The checks return nothing here: a flag that changes comes back through the signals connected in
// the constructor.
void PermissionsStepModel::appear()
{
    m_permissions.checkMicrophonePermission();
    m_permissions.checkAccessibilityPermission();
    m_permissions.checkScreenRecordingPermission();
}

// Uses the settings tab's way of granting. No state changes here; the row follows once the manager
// signals a change.
void PermissionsStepModel::grant(Permission permission)
{
    PermissionsPrivacySettingsViewModel::grant(m_permissions, m_accessibility, permission);
}

// `known` refers to the member for that permission. False to true asks for the sound, true to true
// does not, and a permission withdrawn and granted again asks once more.
void PermissionsStepModel::flagChanged(bool& known, bool value)
{
    const bool newlyGranted = value && !known;
    // Stored before the signals go out, so a listener that causes another change is compared with
    // the new value. `changed` comes first, letting a directly connected page show the badge
    // before the sound is requested.
    known = value;
    emit changed();
    if (newlyGranted)
        emit confirmSoundRequested();
}
