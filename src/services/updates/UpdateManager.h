#pragma once

#include "core/Clock.h"
#include "platform/Updater.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class UrlOpener;
class UserDefaults;

// What an update check tells the user. The composition root hands it to the notification manager.
struct UpdateNotice
{
    QString title;
    QString body;
    // "UPDATE_AVAILABLE" when a newer release is announced; empty for the other notices.
    QString category;
    // The release's download page when one is announced.
    QUrl downloadLink;
};

// The application's side of software updates: the automatic-check switch and its stored value,
// manual checks and the date of the last one, and the version text of the About tab. The feed is
// read by the `Updater` layer; an announced release is shown in a notice and, when the user asked
// for the check, its download page is opened. Nothing is ever downloaded or run by the app.
class UpdateManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticUpdatesEnabled READ automaticUpdatesEnabled WRITE setAutomaticUpdates NOTIFY
            automaticUpdatesEnabledChanged)
    Q_PROPERTY(bool isCheckingForUpdates READ isCheckingForUpdates NOTIFY isCheckingForUpdatesChanged)
public:
    using NoticePoster = std::function<void(const UpdateNotice&)>;

    static constexpr const char* kUpdateAvailableCategory = "UPDATE_AVAILABLE";
    // Seconds between scheduled checks (one day).
    static constexpr double kCheckInterval = 86400;
    // A scheduled check that is due at launch waits a little so it never competes with the start-up
    // itself; otherwise the first one comes a full interval after the last check.
    static constexpr Clock::Milliseconds kFirstScheduledCheckDelay = 60 * 1000;

    static UpdateManager& shared();
    static QUrl defaultFeedURL();

    // `feed` names the appcast and the running build; `opener` opens download pages.
    UpdateManager(
        UserDefaults& defaults, Clock& clock, Updater::Options feed, UrlOpener& opener, QObject* parent = nullptr);
    ~UpdateManager() override;

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool automaticUpdatesEnabled() const { return m_automaticUpdatesEnabled; }
    bool isCheckingForUpdates() const { return m_isCheckingForUpdates; }
    std::optional<QDateTime> lastCheckDate() const { return m_lastCheckDate; }
    Updater* updaterController() const { return m_updaterController.get(); }
    QUrl updateFeedURL() const { return m_updateFeedURL; }
    double checkInterval() const { return m_checkInterval; }
    // Whether scheduled checks are currently planned on the clock.
    bool isScheduled() const { return m_schedule.isActive() || m_firstScheduledCheck.isActive(); }
    // The newest release the last successful check found, if it was newer than this build.
    std::optional<AppcastItem> availableUpdate() const { return m_availableUpdate; }

    // Where notices go; until one is set they are only logged.
    void setNoticePoster(NoticePoster poster) { m_noticePoster = std::move(poster); }

    // Starts a user-initiated check; its outcome is shown as a notice when it arrives.
    void checkForUpdates();
    void setAutomaticUpdates(bool enabled);
    // Opens the download page of the available release; false when there is none or it failed.
    bool openDownloadPage();

    // "<short version> (<build>)", or "Unknown" when either is missing.
    static QString currentVersion();
    static QString currentVersion(const QVariantMap& info);
    // The release's short version, or "Unknown" when the build has none.
    static QString shortVersion();
    // The running build's version fields under their information-dictionary names.
    static QVariantMap bundleInfo();

signals:
    void canCheckForUpdatesChanged();
    void automaticUpdatesEnabledChanged();
    void isCheckingForUpdatesChanged();
    void lastCheckDateChanged();
    void availableUpdateChanged();
    // A check (scheduled or manual) has finished and its outcome was handled.
    void checkFinished();

private:
    void loadSettings();
    void setupUpdater(Updater::Options feed);
    void saveSettings();
    void applySchedule();
    Clock::Milliseconds firstScheduledCheckDelay() const;
    void startScheduledCheck();
    void startCheck(bool userInitiated);
    void finishCheck(const Expected<std::optional<AppcastItem>>& result);
    void post(const UpdateNotice& notice);

    UserDefaults& m_defaults;
    Clock& m_clock;
    UrlOpener& m_opener;
    bool m_canCheckForUpdates = true;
    bool m_automaticUpdatesEnabled = true;
    bool m_isCheckingForUpdates = false;
    std::optional<QDateTime> m_lastCheckDate;
    std::unique_ptr<Updater> m_updaterController;
    QUrl m_updateFeedURL;
    double m_checkInterval = kCheckInterval;

    NoticePoster m_noticePoster;
    std::optional<AppcastItem> m_availableUpdate;
    TimerHandle m_firstScheduledCheck;
    TimerHandle m_schedule;
    bool m_checkRunning = false;
    bool m_runningCheckIsUserInitiated = false;
};
