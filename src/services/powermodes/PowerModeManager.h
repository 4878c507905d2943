#pragma once

#include "core/Clock.h"
#include "services/powermodes/PowerMode.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ActiveBrowserInspector;
class AppSettings;
class NotificationCenter;
class UserDefaults;
class Workspace;
struct RunningApplication;

// Owns the power modes, finds the one that belongs to the application or website in front and
// writes its values into the settings, save a rewrite or speech model whose provider the user has not
// set up (the log says so). Everything it publishes, and every setting it writes, changes on the main
// thread; a detection that waits for a browser's answer resumes there.
class PowerModeManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(
        bool isAutoSwitchEnabled READ isAutoSwitchEnabled WRITE setAutoSwitchEnabled NOTIFY isAutoSwitchEnabledChanged)

public:
    static inline const QString storageKey = QStringLiteral("powerModes");
    static inline const QString enabledKey = QStringLiteral("powerModesEnabled");
    static inline const QString autoSwitchKey = QStringLiteral("powerModesAutoSwitch");
    // An unreadable stored list is kept under this key before the built-in profiles replace it, so
    // the user's own profiles can still be recovered; when the key already holds an earlier, other
    // copy, the new one goes under the key followed by "-" and whole Unix seconds. A list kept
    // before is not copied again.
    static inline const QString corruptDataKey = QStringLiteral("powerModesCorruptData");
    static inline const QString changedNotification = QStringLiteral("PowerModeChanged");
    // User-info key of the applied PowerMode in "PowerModeChanged"; absent when a mode was reverted.
    static inline const QString notificationObjectKey = QStringLiteral("object");
    // A quick run of application switches leads to one detection (and one browser query).
    static constexpr Clock::Milliseconds appSwitchDelay = 300;

    static PowerModeManager& shared();

    PowerModeManager(UserDefaults& defaults, Clock& clock, Workspace& workspace, ActiveBrowserInspector& browser,
        AppSettings& settings, NotificationCenter& notifications, QObject* parent = nullptr);
    ~PowerModeManager() override;

    const QList<PowerMode>& powerModes() const { return m_powerModes; }
    // Replaces the list in memory; savePowerModes() stores it.
    virtual void setPowerModes(const QList<PowerMode>& modes);
    const std::optional<PowerMode>& currentPowerMode() const { return m_currentPowerMode; }
    bool isEnabled() const { return m_isEnabled; }
    bool isAutoSwitchEnabled() const { return m_isAutoSwitchEnabled; }
    virtual void setAutoSwitchEnabled(bool enabled);

    // What the last detection saw in front.
    const std::optional<QString>& currentAppIdentifier() const { return m_currentAppIdentifier; }
    const std::optional<QString>& currentWebsiteURL() const { return m_currentWebsiteURL; }

    virtual void startObservingAppSwitches();
    virtual void stopObservingAppSwitches();
    // Reads what is in front, then applies the matching mode or clears the current one. The
    // caller need not wait: the work up to a browser query happens at once.
    virtual QCoro::Task<> detectAndApplyPowerMode();
    virtual std::optional<PowerMode> findMatchingPowerMode() const;
    virtual void applyPowerMode(const PowerMode& mode);
    virtual void savePowerModes();
    virtual void loadPowerModes();
    virtual void loadSettings();
    virtual void setEnabled(bool enabled);

signals:
    void powerModesChanged();
    void currentPowerModeChanged();
    void isEnabledChanged(bool enabled);
    void isAutoSwitchEnabledChanged(bool enabled);

private:
    void handleAppSwitch(const RunningApplication& application);
    void applyModeSettings(const PowerMode& mode);
    void revertToGlobalSettings();
    void setCurrentPowerMode(const std::optional<PowerMode>& mode);
    void startDetection();

    UserDefaults& m_defaults;
    Clock& m_clock;
    Workspace& m_workspace;
    ActiveBrowserInspector& m_browser;
    AppSettings& m_settings;
    NotificationCenter& m_notifications;

    QList<PowerMode> m_powerModes;
    std::optional<PowerMode> m_currentPowerMode;
    bool m_isEnabled = true;
    bool m_isAutoSwitchEnabled = true;
    std::optional<QString> m_currentAppIdentifier;
    std::optional<QString> m_currentWebsiteURL;
    QMetaObject::Connection m_appSwitchObserver;
    TimerHandle m_appSwitchWorkItem;
    // Counts detections so one that waited for a browser can tell a later one has begun.
    quint64 m_detectionCount = 0;
};
