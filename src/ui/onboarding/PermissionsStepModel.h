#pragma once

#include "platform/Accessibility.h"
#include "ui/settings/PermissionsPrivacySettingsViewModel.h"

#include <QList>
#include <QObject>
#include <QString>

class PermissionsManager;

// What the first-run permissions step shows and does. Every status is the permissions manager's;
// the Grant buttons do what the Permissions tab's do.
class PermissionsStepModel : public QObject
{
    Q_OBJECT
public:
    using Permission = PermissionsPrivacySettingsViewModel::Permission;

    // What the rows are decided from: the manager's flags, why accessibility is (not) available and
    // whether screen capture can be had at all.
    struct State
    {
        bool hasMicrophonePermission = false;
        bool hasAccessibilityPermission = false;
        bool hasScreenRecordingPermission = false;
        AccessibilityTrust accessibilityTrust = AccessibilityTrust::trusted;
        bool screenCaptureAvailable = true;
    };

    struct Row
    {
        Permission permission = Permission::microphone;
        QString title;
        QString description;
        bool granted = false;
        // Granted, or missing with no way to get it on this session: either way nothing to wait for.
        bool settled = false;
        bool optional = false;
        // The Grant button; hidden once granted and where Grant could do nothing.
        bool showsGrantButton = true;
        // What to do on this computer while the permission is missing; empty when hidden.
        QString guidance;
    };

    inline static const QString title = QStringLiteral("Enable Required Permissions");
    inline static const QString subtitle
        = QStringLiteral("Sayloren needs microphone and accessibility access to record speech and type for you.");
    inline static const QString hint = QStringLiteral(
        "A microphone counts once your sound server lists it, and on Wayland your desktop asks once whether "
        "Sayloren may type for you.");
    inline static const QString continueText = QStringLiteral("Continue");

    // True where accessibility cannot be had on this session whatever the user does (no display,
    // an X server without the needed extensions, a Wayland desktop without the portal).
    static bool accessibilityUnavailable(AccessibilityTrust trust);
    // The microphone, accessibility and screen-context rows, top to bottom.
    static QList<Row> rows(const State& state);
    // Both required rows settled; the screen context plays no part.
    static bool canContinue(const State& state);

    PermissionsStepModel(PermissionsManager& permissions, Accessibility& accessibility, QObject* parent = nullptr);

    State state() const;
    QList<Row> rows() const { return rows(state()); }
    bool canContinue() const { return canContinue(state()); }

    // The step came on screen: check all three, microphone first.
    void appear();
    void grant(Permission permission);

signals:
    // Any row or the Continue button may read differently.
    void changed();
    // The microphone or accessibility turned from missing to granted.
    void confirmSoundRequested();

private:
    void flagChanged(bool& known, bool value);

    PermissionsManager& m_permissions;
    Accessibility& m_accessibility;
    // The last values seen, so a re-published grant plays nothing.
    bool m_microphoneGranted = false;
    bool m_accessibilityGranted = false;
};
