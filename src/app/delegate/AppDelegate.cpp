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

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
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

const QSize kSettingsSize { 720, 480 };
const QSize kSettingsMinimumSize { 680, 420 };
const QSize kSettingsMaximumSize { 1100, 800 };

QPointer<AppDelegate> s_shared;

const QLoggingCategory& launchLog()
{
    return SystemLog::channel(QString::fromLatin1(SystemLog::kBundleIdentifier), QStringLiteral("launch"));
}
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
    // The owned windows have no parent; they end with the delegate.
    delete m_settingsWindow.data();
    delete m_dashboardWindow.data();
}

std::optional<pid_t> AppDelegate::relaunchWaitPid(const QStringList& arguments)
{
    const qsizetype index = arguments.indexOf(kRelaunchWaitPidArgument);
    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    const QString value = arguments.at(index + 1);
    if (!pattern.match(value).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok, 10);
    if (!ok || number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    // Zero and negative numbers name process groups (or every process) to kill(); they are no
    // process to wait for.
    if (number <= 0)
        return std::nullopt;
    return static_cast<pid_t>(number);
}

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
        if (waitPid && *listener == *waitPid && m_deps.isProcessAlive(*waitPid)) {
            // The process this launch replaces still holds the lock: it is not another instance.
            qCInfo(launchLog) << "The replaced process" << *waitPid << "still runs; launching without the lock";
            watchReplacedProcess(*waitPid);
            return LaunchDecision::proceed;
        }
        if (allowsSecondInstance(m_deps.arguments, m_deps.environment)) {
            qCInfo(launchLog) << "Another instance runs; a test launch goes on beside it";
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
        return true;
    }
    if (*role == InstanceLock::Role::secondary)
        return false;
    connect(m_instanceLock, &InstanceLock::activationRequested, this, &AppDelegate::activateForLaterLaunch,
        Qt::UniqueConnection);
    return true;
}

void AppDelegate::watchReplacedProcess(pid_t pid)
{
    m_replacedProcessWatch = m_deps.clock.callEvery(kReplacedProcessPollMs, this, [this, pid] {
        if (m_deps.isProcessAlive(pid))
            return;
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
    QWidget* target = nullptr;
    for (QWidget* window : applicationWindows()) {
        if (window->isVisible()) {
            target = window;
            break;
        }
    }
    // Without a menu bar of the application, a closed main window would leave the user no way back
    // (the status area may be missing): a later launch opens it again.
    if (!target && !m_sceneWindows.isEmpty())
        target = m_sceneWindows.first();
    if (target)
        bringWindowForward(target);
    qCInfo(launchLog) << "Activated by a later launch";
    emit activatedByLaterLaunch();
}

void AppDelegate::applicationDidFinishLaunching()
{
    QPointer<UpdateManager> updates = m_deps.updateManager ? m_deps.updateManager() : nullptr;
    if (updates) {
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
                if (updates)
                    updates->openDownloadPage();
            });
        }
    }

    m_deps.application.setActivationPolicy(
        m_deps.onboardingState.hasCompletedOnboarding() ? ActivationPolicy::accessory : ActivationPolicy::regular);

    // The scene's window may not be laid out yet; the sizing waits for the next turn.
    if (m_deps.onboardingState.hasCompletedOnboarding())
        QTimer::singleShot(0, this, [this] { sizeDashboardWindow(); });
}

void AppDelegate::addSceneWindow(QWidget* window)
{
    if (window && !m_sceneWindows.contains(window))
        m_sceneWindows.append(window);
}

QList<QWidget*> AppDelegate::applicationWindows() const
{
    QList<QWidget*> windows;
    const auto add = [&windows](QWidget* window) {
        if (window && !windows.contains(window))
            windows.append(window);
    };
    for (const QPointer<QWidget>& window : m_sceneWindows)
        add(window);
    add(m_onboardingWindow);
    add(m_settingsWindow);
    add(m_dashboardWindow);
    return windows;
}

void AppDelegate::bringWindowForward(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

void AppDelegate::centreWindow(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void AppDelegate::showSettings(std::optional<SettingsTab> tab)
{
    if (!m_settingsWindow) {
        QWidget* view
            = m_deps.makeSettingsView ? m_deps.makeSettingsView(tab.value_or(SettingsTab::general)) : new QWidget();
        view->setWindowFlags(Qt::Window);
        view->setWindowTitle(kSettingsWindowTitle);
        m_settingsWindow = view;
    }
    // A window the user moved or resized is put back each time it is shown.
    m_settingsWindow->setMinimumSize(kSettingsMinimumSize);
    m_settingsWindow->setMaximumSize(kSettingsMaximumSize);
    m_settingsWindow->resize(kSettingsSize);
    centreWindow(m_settingsWindow);

    m_deps.application.activate();
    bringWindowForward(m_settingsWindow);

    if (tab)
        QTimer::singleShot(0, this, [this, tab = *tab] { navigateSettings(tab); });
}

void AppDelegate::navigateSettings(SettingsTab tab)
{
    m_deps.notificationCenter.post(
        NavigationTargets::kNavigateSettingsToTab, { { QStringLiteral("tab"), NavigationTargets::rawValue(tab) } });
}

void AppDelegate::navigateDashboard(NavigationItem item)
{
    m_deps.notificationCenter.post(
        NavigationTargets::kNavigateDashboardToItem, { { QStringLiteral("item"), NavigationTargets::rawValue(item) } });
}

bool AppDelegate::qualifiesAsDashboard(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    const bool isPanel = type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen;
    const bool hasTitleBar = !window->windowFlags().testFlag(Qt::FramelessWindowHint);
    return !isPanel && hasTitleBar;
}

void AppDelegate::showDashboard(std::function<void()> completion)
{
    QTimer::singleShot(0, this, [this, completion = std::move(completion)] {
        for (QWidget* window : applicationWindows()) {
            if (window == m_onboardingWindow || window == m_settingsWindow || !qualifiesAsDashboard(window))
                continue;
            sizeDashboardWindow(window);
            bringWindowForward(window);
            if (completion)
                completion();
            return;
        }

        if (!m_dashboardWindow) {
            QWidget* view = m_deps.makeDashboardView ? m_deps.makeDashboardView() : new QWidget();
            view->setWindowFlags(Qt::Window);
            view->setWindowTitle(kDashboardWindowTitle);
            view->setMinimumSize(m_dashboardMinimumSize);
            view->resize(m_dashboardSize);
            centreWindow(view);
            m_dashboardWindow = view;
        }
        bringWindowForward(m_dashboardWindow);
        if (completion)
            QTimer::singleShot(0, this, completion);
    });
}

void AppDelegate::sizeDashboardWindow(QWidget* window)
{
    QWidget* target = window;
    const auto excluded
        = [this](const QWidget* candidate) { return candidate == m_onboardingWindow || candidate == m_settingsWindow; };
    if (!target) {
        for (const QPointer<QWidget>& scene : m_sceneWindows) {
            if (scene && !excluded(scene)) {
                target = scene;
                break;
            }
        }
    }
    if (!target) {
        for (QWidget* candidate : applicationWindows()) {
            if (!excluded(candidate) && candidate->windowTitle() != kSettingsWindowTitle) {
                target = candidate;
                break;
            }
        }
    }
    if (!target)
        return;
    target->setMinimumSize(m_dashboardMinimumSize);
    target->resize(m_dashboardSize);
    centreWindow(target);
}
