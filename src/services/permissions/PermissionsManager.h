#pragma once

#include "core/Clock.h"
#include "platform/Accessibility.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class SystemPermissions;

// Tracks the microphone, accessibility trust and screen capture. Flags are re-checked whenever the app
// becomes active and polled every 2 s while a permission is missing; a new accessibility grant is
// announced with "AccessibilityPermissionGranted".
class PermissionsManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission NOTIFY hasMicrophonePermissionChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(
        bool hasScreenRecordingPermission READ hasScreenRecordingPermission NOTIFY hasScreenRecordingPermissionChanged)
    Q_PROPERTY(bool screenCaptureAvailable READ screenCaptureAvailable NOTIFY screenCaptureAvailableChanged)
    Q_PROPERTY(bool screenCaptureActive READ screenCaptureActive NOTIFY screenCaptureActiveChanged)
    Q_PROPERTY(bool screenCaptureActivatesAfterRelaunch READ screenCaptureActivatesAfterRelaunch NOTIFY
            screenCaptureActivatesAfterRelaunchChanged)
    Q_PROPERTY(QString accessibilityStatusText READ accessibilityStatusText NOTIFY accessibilityTrustChanged)

public:
    // Answers whether a real screen capture works in this process.
    using ScreenCaptureProbe = std::function<QCoro::Task<bool>()>;

    static inline const QString microphonePaneURL
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
    static inline const QString screenRecordingPaneURL
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
    static constexpr Clock::Milliseconds watchInterval = 2000;

    static PermissionsManager& shared();

    // Runs the three checks and starts the watches that a missing permission needs. Without a probe,
    // capture counts as working whenever the preflight allows it.
    PermissionsManager(SystemPermissions& system, Accessibility& accessibility, Clock& clock,
        ScreenCaptureProbe probe = {}, QObject* parent = nullptr);

    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    bool hasScreenRecordingPermission() const { return m_hasScreenRecordingPermission; }
    // False while screen capture cannot be had in this session at all (no X11 display to list windows
    // from): there is then nothing to grant. Re-checked with the flag.
    bool screenCaptureAvailable() const { return m_screenCaptureAvailable; }
    bool screenCaptureActive() const { return m_screenCaptureActive; }
    bool screenCaptureActivatesAfterRelaunch() const { return m_screenCaptureActivatesAfterRelaunch; }
    // Why accessibility is (not) available, e.g. no X11 display on a Wayland-only session, or why it
    // reaches some applications only.
    AccessibilityTrust accessibilityTrust() const { return m_accessibilityTrust; }
    QString accessibilityStatusText() const { return Accessibility::describe(m_accessibilityTrust); }

    // Replaces the live capture probe (the screen-context service provides the real one).
    void setScreenCaptureProbe(ScreenCaptureProbe probe);

    void checkMicrophonePermission();
    void checkAccessibilityPermission();
    void checkScreenRecordingPermission();
    void checkAllPermissions();

    void requestMicrophonePermission(std::function<void(bool granted)> completion);
    void requestAccessibilityPermission();
    void requestScreenRecordingPermission();

    void startAccessibilityWatch();
    void startScreenRecordingWatch();

    // The application became active: re-check everything.
    void applicationDidBecomeActive() { checkAllPermissions(); }

signals:
    void hasMicrophonePermissionChanged(bool value);
    void hasAccessibilityPermissionChanged(bool value);
    void hasScreenRecordingPermissionChanged(bool value);
    void screenCaptureAvailableChanged(bool value);
    void screenCaptureActiveChanged(bool value);
    void screenCaptureActivatesAfterRelaunchChanged(bool value);
    void accessibilityTrustChanged();

private:
    struct ProbeTask
    {
        bool cancelled = false;
    };

    // Writes on the main thread, at once when already there; `onlyIfChanged` skips equal values.
    void publish(
        bool PermissionsManager::*field, void (PermissionsManager::*signal)(bool), bool value, bool onlyIfChanged);
    void setScreenCaptureState(bool active, bool activatesAfterRelaunch);
    void publishAccessibilityTrust(AccessibilityTrust trust);
    void accessibilityConnectionLost();
    void cancelScreenCaptureProbe();
    void startScreenCaptureProbe();
    static QCoro::Task<> runScreenCaptureProbe(QPointer<PermissionsManager> self, std::shared_ptr<ProbeTask> task);
    QCoro::Task<> promptForScreenCapture();

    SystemPermissions& m_system;
    Accessibility& m_accessibility;
    Clock& m_clock;
    ScreenCaptureProbe m_probe;

    bool m_hasMicrophonePermission = false;
    bool m_hasAccessibilityPermission = false;
    bool m_hasScreenRecordingPermission = false;
    bool m_screenCaptureAvailable = true;
    bool m_screenCaptureActive = false;
    bool m_screenCaptureActivatesAfterRelaunch = false;
    TimerHandle m_accessibilityWatch;
    TimerHandle m_screenRecordingWatch;
    std::shared_ptr<ProbeTask> m_screenCaptureProbeTask;
    bool m_screenRecordingPromptShown = false;
    AccessibilityTrust m_accessibilityTrust = AccessibilityTrust::trusted;
    bool m_accessibilityTrustKnown = false;
    // The screen check's last logged answer (granted, available) as two bits; -1 before the first.
    std::atomic<int> m_loggedScreenState { -1 };
};
