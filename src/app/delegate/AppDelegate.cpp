/*
 * Decides whether this launch may run next to an earlier instance, then wires the services once
 * launching has finished. claimInstance() first waits for a process named on the command line,
 * then looks for a listener on the instance server, and only then tries for the lock. When the
 * replaced process outlives the wait, the launch goes on without the lock and a repeating check
 * claims it later. applicationDidFinishLaunching() connects update notices, the status bar,
 * clipboard monitoring and the activation policy, skipping services that are absent.
 */
#include "app/delegate/AppDelegate.h"

#include "app/dictation/SessionPresenter.h"
#include "platform/ApplicationActivation.h"
#include "platform/InstanceLock.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/OnboardingStateStore.h"
#include "services/text/ClipboardHistoryManager.h"
#include "services/updates/UpdateManager.h"

#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <limits>

namespace {
const QString kRelaunchWaitPidArgument = QStringLiteral("--relaunch-wait-pid");
const QString kForceOnboardingArgument = QStringLiteral("--ui-test-force-onboarding");
const QString kForceOnboardingVariable = QStringLiteral("SAYLOREN_UI_TEST_FORCE_ONBOARDING");
const QStringList kTestHostVariables { QStringLiteral("XCTestConfigurationFilePath"),
    QStringLiteral("XCTestSessionIdentifier") };

// How often a launch that replaces a still running process looks whether it has gone, so it can
// take over the single-instance lock.
constexpr Clock::Milliseconds kReplacedProcessPollMs = 1000;

// A QPointer, so shared() returns null once the delegate is destroyed; the constructor sets it, so
// the last delegate built wins.
QPointer<AppDelegate> s_shared;
} // namespace

AppDelegate* AppDelegate::shared()
{
    return s_shared.data();
}

AppDelegate::AppDelegate(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    s_shared = this;
}

AppDelegate::~AppDelegate()
{
    m_replacedProcessWatch.cancel();
}

std::optional<pid_t> AppDelegate::relaunchWaitPid(const QStringList& arguments)
{
    const qsizetype index = arguments.indexOf(kRelaunchWaitPidArgument);
    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;
    // toLongLong() alone would accept surrounding whitespace; the anchored pattern admits only an
    // optional sign and digits.
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    const QString value = arguments.at(index + 1);
    if (!pattern.match(value).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok, 10);
    // 2147483648 fits a qlonglong but not 32 bits, so it is refused here instead of being narrowed
    // by the cast below.
    if (!ok || number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    // Zero and negative numbers name process groups (or every process) to kill(); they are no
    // process to wait for.
    if (number <= 0)
        return std::nullopt;
    return static_cast<pid_t>(number);
}

// Probes before it sleeps, so a process already gone costs one probe and no delay. A result of
// kRelaunchWaitPolls does not tell whether the process ended at the last probe or still runs.
int AppDelegate::waitForProcessExit(pid_t pid, const ProcessProbe& isAlive, const Sleeper& sleep)
{
    int probes = 0;
    while (probes < kRelaunchWaitPolls) {
        ++probes;
        if (!isAlive(pid))
            break;
        sleep(kRelaunchWaitPollMs);
    }
    return probes;
}

bool AppDelegate::allowsSecondInstance(const QStringList& arguments, const QProcessEnvironment& environment)
{
    for (const QString& name : kTestHostVariables) {
        if (environment.contains(name))
            return true;
    }
    return arguments.contains(kForceOnboardingArgument) || environment.contains(kForceOnboardingVariable);
}

bool AppDelegate::canSignalProcess(pid_t pid)
{
    // Signal 0 delivers nothing; kill() only checks that the process exists and may be signalled.
    return ::kill(pid, 0) == 0;
}

void AppDelegate::sleepBlocking(int milliseconds)
{
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

AppDelegate::LaunchDecision AppDelegate::claimInstance()
{
    const std::optional<pid_t> waitPid = relaunchWaitPid(m_deps.arguments);
    if (waitPid) {
        const int probes = waitForProcessExit(*waitPid, m_deps.isProcessAlive, m_deps.sleep);
        qCInfo(launchLog) << "Waited for process" << *waitPid << "with" << probes << "probes";
    }

    // Probing who listens sends nothing, so a running instance is only asked to come forward when
    // this launch really gives way to it.
    const std::optional<pid_t> listener = InstanceLock::listenerPid(m_deps.instanceServerPath);
    if (listener) {
        // The process is probed again because the wait may have run out with it still alive. A
        // listener with any other pid is a separate instance and falls through to the checks
        // below.
        if (waitPid && *listener == *waitPid && m_deps.isProcessAlive(*waitPid)) {
            // The process this launch replaces still holds the lock: it is not another instance.
            qCInfo(launchLog) << "The replaced process" << *waitPid << "still runs; launching without the lock";
            watchReplacedProcess(*waitPid);
            return LaunchDecision::proceed;
        }
        if (allowsSecondInstance(m_deps.arguments, m_deps.environment)) {
            qCInfo(launchLog) << "Another instance runs; a test launch goes on beside it";
            // Returns before takeInstanceLock(), so this launch goes on without asking for the
            // lock.
            return LaunchDecision::proceed;
        }
    }

    if (!takeInstanceLock()) {
        qCInfo(launchLog) << "Another instance runs; it was asked to come forward";
        return LaunchDecision::terminate;
    }
    return LaunchDecision::proceed;
}

InstanceLock& AppDelegate::instanceLock()
{
    // Created on first use with this object as its Qt parent; a later attempt reuses the same
    // lock.
    if (!m_instanceLock)
        m_instanceLock = new InstanceLock(m_deps.instanceServerPath, InstanceLock::currentUid(), m_deps.clock, this);
    return *m_instanceLock;
}

bool AppDelegate::takeInstanceLock()
{
    const Expected<InstanceLock::Role> role = instanceLock().acquire();
    if (!role) {
        // Not knowing is no reason to refuse the user the app.
        qCWarning(launchLog) << "Single-instance check failed:" << role.error().message;
        // True means that the launch may go on, not that the lock is held; isPrimaryInstance()
        // tells the latter.
        return true;
    }
    if (*role == InstanceLock::Role::secondary)
        return false;
    // The watch can come here after an earlier attempt; the unique connection keeps one request
    // from activating the app twice.
    connect(m_instanceLock, &InstanceLock::activationRequested, this, &AppDelegate::activateForLaterLaunch,
        Qt::UniqueConnection);
    return true;
}

void AppDelegate::watchReplacedProcess(pid_t pid)
{
    m_replacedProcessWatch = m_deps.clock.callEvery(kReplacedProcessPollMs, this, [this, pid] {
        if (m_deps.isProcessAlive(pid))
            return;
        // Stops the timer before the attempt, so the lock is tried once after the process has
        // gone. Losing it only logs a warning, as this launch is already running.
        m_replacedProcessWatch.cancel();
        if (!takeInstanceLock())
            qCWarning(launchLog) << "Another instance started while the replaced process was ending";
    });
}

bool AppDelegate::isPrimaryInstance() const
{
    return m_instanceLock && m_instanceLock->isPrimary();
}

void AppDelegate::activateForLaterLaunch()
{
    m_deps.application.activate();
    qCInfo(launchLog) << "Activated by a later launch";
    emit activatedByLaterLaunch();
}

void AppDelegate::applicationDidFinishLaunching()
{
    QPointer<UpdateManager> updates = m_deps.updateManager ? m_deps.updateManager() : nullptr;
    if (updates) {
        // The provider is copied and asked again for each notice, so a notification manager that
        // appears later is still found.
        updates->setNoticePoster([provider = m_deps.notificationManager](const UpdateNotice& notice) {
            if (NotificationManager* notices = provider ? provider() : nullptr)
                notices->showNotification(notice.title, notice.body, false, notice.category);
        });
    }

    if (m_deps.makeStatusBarController)
        m_statusBarController = m_deps.makeStatusBarController(this);

    if (ClipboardHistoryManager* clipboardHistory = m_deps.clipboardHistory ? m_deps.clipboardHistory() : nullptr)
        clipboardHistory->startMonitoring();

    if (m_deps.notificationManager) {
        if (NotificationManager* notices = m_deps.notificationManager()) {
            notices->registerNotificationCategories();
            // "Install" on an update notice opens the release's page, as a manual check does.
            notices->setInstallUpdate([updates] {
                // The captured QPointer turns null with the update manager, so a late "Install"
                // then does nothing.
                if (updates)
                    updates->openDownloadPage();
            });
        }
    }

    m_deps.application.setActivationPolicy(
        m_deps.onboardingState.hasCompletedOnboarding() ? ActivationPolicy::accessory : ActivationPolicy::regular);

    // The scene's window may not be laid out yet; the sizing waits for the next turn.
    if (m_deps.onboardingState.hasCompletedOnboarding())
        QTimer::singleShot(0, this, [this] { emit dashboardSizingDue(); });
}
