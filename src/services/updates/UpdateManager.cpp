/*
 * Decides when the update feed is fetched and what the user hears about the result. Scheduled and
 * manual checks meet in startCheck, which lets one fetch run at a time, and both end in
 * finishCheck, which stores the release found and posts a notice. Two stored dates, one for each
 * kind of check, set the delay before the next scheduled one, so the schedule carries on across
 * restarts. The settings have to be loaded before the schedule is applied, because it depends on
 * the switch and the last manual date.
 */
#include "services/updates/UpdateManager.h"

#include "platform/SystemLog.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"

#include <qcoro/qcorotask.h>

namespace {
const QString kAutomaticUpdatesEnabled = QStringLiteral("automaticUpdatesEnabled");
const QString kLastUpdateCheck = QStringLiteral("lastUpdateCheck");
// When the schedule last fetched the feed by itself; with the last manual check it sets the next one.
const QString kLastScheduledUpdateCheck = QStringLiteral("lastScheduledUpdateCheck");
const QString kHasLaunchedBefore = QStringLiteral("hasLaunchedBefore");
const QString kShortVersionKey = QStringLiteral("CFBundleShortVersionString");
const QString kBuildVersionKey = QStringLiteral("CFBundleVersion");
} // namespace

// Created on first use and not deleted, so the reference stays valid until the process ends, even
// for code that runs during static destruction.
UpdateManager& UpdateManager::shared()
{
    static UpdateManager* manager = new UpdateManager(UserDefaults::standard(), Clock::shared(),
        Updater::Options { defaultFeedURL(), bundleInfo().value(kBuildVersionKey).toString() }, UrlOpener::shared());
    return *manager;
}

QUrl UpdateManager::defaultFeedURL()
{
    return QUrl(QStringLiteral("https://sayloren.app/appcast.xml"));
}

UpdateManager::UpdateManager(
    UserDefaults& defaults, Clock& clock, Updater::Options feed, UrlOpener& opener, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_opener(opener)
    , m_updateFeedURL(feed.feedURL)
{
    // The feed address was copied in the initializer list, so the options can be moved into the
    // updater here.
    loadSettings();
    setupUpdater(std::move(feed));
}

UpdateManager::~UpdateManager() = default;

void UpdateManager::loadSettings()
{
    m_automaticUpdatesEnabled = m_defaults.boolValue(kAutomaticUpdatesEnabled);
    m_lastCheckDate = m_defaults.date(kLastUpdateCheck);
    // A first launch switches automatic checks on, whichever of the settings and this manager is
    // created first.
    if (!m_defaults.boolValue(kHasLaunchedBefore) || !m_defaults.contains(kAutomaticUpdatesEnabled)) {
        m_automaticUpdatesEnabled = true;
        saveSettings();
    }
}

void UpdateManager::setupUpdater(Updater::Options feed)
{
    m_updaterController = std::make_unique<Updater>(std::move(feed));
    applySchedule();
}

void UpdateManager::saveSettings()
{
    // Writing the switch also makes its key present, which is one of the two conditions
    // loadSettings tests. The date is written only once a manual check has been made.
    m_defaults.setBool(kAutomaticUpdatesEnabled, m_automaticUpdatesEnabled);
    if (m_lastCheckDate)
        m_defaults.setDate(kLastUpdateCheck, *m_lastCheckDate);
}

void UpdateManager::applySchedule()
{
    // Both timers are cancelled first, so this can be called again at any time without leaving two
    // schedules running. With the switch off, that is all that happens; a fetch already under way
    // still finishes and is handled.
    m_firstScheduledCheck.cancel();
    m_schedule.cancel();
    if (!m_automaticUpdatesEnabled)
        return;
    const auto interval = static_cast<Clock::Milliseconds>(m_checkInterval * 1000);
    // A single timer covers the time left to the first check, and the repeating one starts only
    // when it fires. Later checks are therefore counted from that moment: 86400 seconds become an
    // interval of 86,400,000 ms.
    m_firstScheduledCheck = m_clock.callAfter(firstScheduledCheckDelay(), this, [this, interval] {
        startScheduledCheck();
        m_schedule = m_clock.callEvery(interval, this, [this] { startScheduledCheck(); });
    });
}

Clock::Milliseconds UpdateManager::firstScheduledCheckDelay() const
{
    // The schedule goes on from the last check, whether the schedule or the user made it, so a
    // restart does not fetch the feed again.
    std::optional<QDateTime> last = m_defaults.date(kLastScheduledUpdateCheck);
    // The later of the two dates counts. A manual check an hour ago outweighs a scheduled one from
    // yesterday.
    if (m_lastCheckDate && (!last || *m_lastCheckDate > *last))
        last = m_lastCheckDate;
    const auto interval = static_cast<Clock::Milliseconds>(m_checkInterval * 1000);
    if (!last)
        return kFirstScheduledCheckDelay;
    const Clock::Milliseconds sinceLast = last->msecsTo(m_clock.now());
    // A last check in the future means the clock was set back: one interval from now.
    if (sinceLast < 0)
        return interval;
    // If the last check was 20 hours ago, 4 hours remain. If it was 30 hours ago, the difference
    // is minus 6 hours, and the lower bound of 60 seconds applies instead.
    return std::max(kFirstScheduledCheckDelay, interval - sinceLast);
}

void UpdateManager::startScheduledCheck()
{
    // Stored when the check starts, whatever its outcome, so a failed fetch also waits for the
    // next interval and is not repeated at the next launch.
    m_defaults.setDate(kLastScheduledUpdateCheck, m_clock.now());
    startCheck(false);
}

void UpdateManager::checkForUpdates()
{
    if (!m_canCheckForUpdates)
        return;
    m_isCheckingForUpdates = true;
    emit isCheckingForUpdatesChanged();
    startCheck(true);
    // The date has to be set before applySchedule runs, because the new delay is worked out from
    // it. It records that a check was asked for, even if that check fails or joins one already
    // running.
    m_lastCheckDate = m_clock.now();
    saveSettings();
    emit lastCheckDateChanged();
    // The next scheduled check is a full interval after this one.
    applySchedule();
    // Only the start of the check is covered; its outcome arrives later as a notice.
    m_isCheckingForUpdates = false;
    emit isCheckingForUpdatesChanged();
}

// Switching checks back on does not fetch at once by itself: the delay is worked out again from
// the stored dates, with at least 60 seconds to wait.
void UpdateManager::setAutomaticUpdates(bool enabled)
{
    m_automaticUpdatesEnabled = enabled;
    saveSettings();
    applySchedule();
    emit automaticUpdatesEnabledChanged();
}

bool UpdateManager::openDownloadPage()
{
    if (!m_availableUpdate)
        return false;
    if (!m_opener.openUrl(m_availableUpdate->downloadLink)) {
        qCWarning(updatesLog) << "Could not open the download page" << m_availableUpdate->downloadLink.toString();
        return false;
    }
    return true;
}

void UpdateManager::startCheck(bool userInitiated)
{
    if (m_checkRunning) {
        // One fetch at a time; a user asking during a scheduled check gets its outcome shown.
        m_runningCheckIsUserInitiated = m_runningCheckIsUserInitiated || userInitiated;
        return;
    }
    // Both flags are set before the fetch starts, so finishCheck finds them in place even if the
    // result is there immediately. With this object as the context, the callback is not run once
    // the manager has been destroyed.
    m_checkRunning = true;
    m_runningCheckIsUserInitiated = userInitiated;
    QCoro::connect(m_updaterController->checkForUpdate(), this,
        [this](const Expected<std::optional<AppcastItem>>& result) { finishCheck(result); });
}

void UpdateManager::finishCheck(const Expected<std::optional<AppcastItem>>& result)
{
    // The flag is copied and the running state cleared before anything is posted or emitted, so a
    // handler that asks for a new check starts one and does not join the check that has just
    // ended.
    const bool userInitiated = m_runningCheckIsUserInitiated;
    m_checkRunning = false;
    m_runningCheckIsUserInitiated = false;

    // A failure leaves the release found earlier in place, so its download page can still be
    // opened. Only a check the user asked for shows the error; a scheduled one just logs it.
    if (!result) {
        qCWarning(updatesLog) << "Update check failed:" << result.error().message;
        if (userInitiated)
            post({ tr("Update Check Failed"), result.error().message, {}, {} });
        emit checkFinished();
        return;
    }

    // An empty result is stored too, which withdraws a release announced earlier.
    m_availableUpdate = *result;
    emit availableUpdateChanged();
    if (!m_availableUpdate) {
        qCInfo(updatesLog) << "No newer release than" << m_updaterController->options().currentVersion;
        if (userInitiated)
            post({ tr("You're Up to Date"), tr("Sayloren %1 is the newest version available.").arg(currentVersion()),
                {}, {} });
        emit checkFinished();
        return;
    }

    const AppcastItem& update = *m_availableUpdate;
    post({ tr("Update Available"), tr("Sayloren %1 is available.").arg(update.displayVersion),
        QString::fromLatin1(kUpdateAvailableCategory), update.downloadLink });
    // A scheduled check only tells; a check the user asked for also opens the page.
    if (userInitiated)
        openDownloadPage();
    emit checkFinished();
}

void UpdateManager::post(const UpdateNotice& notice)
{
    if (m_noticePoster)
        m_noticePoster(notice);
    else
        qCInfo(updatesLog) << notice.title << notice.body;
}

QString UpdateManager::currentVersion()
{
    return currentVersion(bundleInfo());
}

// A missing key yields an invalid QVariant, which fails the type test, as does a number. The
// strings "1.4" and "27" give "1.4 (27)". Empty strings pass here, whereas shortVersion() turns an
// empty version into "Unknown".
QString UpdateManager::currentVersion(const QVariantMap& info)
{
    const QVariant shortVersion = info.value(kShortVersionKey);
    const QVariant build = info.value(kBuildVersionKey);
    if (shortVersion.typeId() != QMetaType::QString || build.typeId() != QMetaType::QString)
        return QStringLiteral("Unknown");
    return QStringLiteral("%1 (%2)").arg(shortVersion.toString(), build.toString());
}

QString UpdateManager::shortVersion()
{
    const QVariant version = bundleInfo().value(kShortVersionKey);
    return version.typeId() == QMetaType::QString && !version.toString().isEmpty() ? version.toString()
                                                                                   : QStringLiteral("Unknown");
}

// The values are fixed when the program is built, through the two version macros, which have to be
// string literals for QStringLiteral to accept them.
QVariantMap UpdateManager::bundleInfo()
{
    return {
        { kShortVersionKey, QStringLiteral(SAYLOREN_VERSION) },
        { kBuildVersionKey, QStringLiteral(SAYLOREN_BUILD_VERSION) },
    };
}
