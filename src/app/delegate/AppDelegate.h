#pragma once

#include "app/delegate/NavigationTargets.h"
#include "app/dictation/SessionPresenter.h"
#include "core/Clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <sys/types.h>

class ApplicationActivation;
class ClipboardHistoryManager;
class InstanceLock;
class NotificationCenter;
class NotificationManager;
class OnboardingStateStore;
class UpdateManager;

// The application's launch and its extra windows: waits for a process it replaces, keeps to one
// running instance per user, creates the long-lived services the scene does not create, and owns
// the settings window and a fallback dashboard window. The coordinator and the status menu reach
// it through shared().
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // Whether the process may go on after the single-instance rule.
    enum class LaunchDecision
    {
        proceed,
        // Another instance runs and was asked to come forward; this process must end.
        terminate,
    };

    using ProcessProbe = std::function<bool(pid_t pid)>;
    using Sleeper = std::function<void(int milliseconds)>;
    template <typename T> using Provider = std::function<T*()>;

    static constexpr int kRelaunchWaitPolls = 40;
    static constexpr int kRelaunchWaitPollMs = 50;
    static inline const QString kSettingsWindowTitle = QStringLiteral("Sayloren Settings");
    static inline const QString kDashboardWindowTitle = QStringLiteral("Sayloren");

    struct Dependencies
    {
        OnboardingStateStore& onboardingState;
        NotificationCenter& notificationCenter;
        Clock& clock;
        ApplicationActivation& application;
        QStringList arguments {};
        QProcessEnvironment environment {};
        // Where the running instance listens for later launches.
        QString instanceServerPath {};
        // The services the launch creates; an empty provider skips its step.
        Provider<UpdateManager> updateManager {};
        Provider<NotificationManager> notificationManager {};
        // The ui: the status item and the root views of the owned windows.
        std::function<SessionPresenter*(QObject* parent)> makeStatusBarController {};
        std::function<QWidget*(SettingsTab initialTab)> makeSettingsView {};
        std::function<QWidget*()> makeDashboardView {};
        // The clipboard history, followed from the launch on; an empty provider skips it.
        Provider<ClipboardHistoryManager> clipboardHistory {};
        // Whether a process can still be signalled, and the blocking pause between two probes.
        ProcessProbe isProcessAlive = &AppDelegate::canSignalProcess;
        Sleeper sleep = &AppDelegate::sleepBlocking;
    };

    // The running delegate, if any (held weakly).
    static AppDelegate* shared();

    explicit AppDelegate(Dependencies dependencies, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The first two steps of the launch: the wait for a replaced process and the single-instance
    // rule. They run before the session services exist, so a doomed launch touches nothing.
    LaunchDecision claimInstance();
    // The rest of the launch: updates, status item, clipboard history, notice categories, activation
    // policy and the dashboard sizing.
    void applicationDidFinishLaunching();
    // A tray application stays when its last window closes.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    // Window operations.
    void showSettings(std::optional<SettingsTab> tab = std::nullopt);
    void navigateSettings(SettingsTab tab);
    void navigateDashboard(NavigationItem item);
    void showDashboard(std::function<void()> completion = {});
    void sizeDashboardWindow(QWidget* window = nullptr);

    // The scene's own windows, first in the window list (the main window).
    void addSceneWindow(QWidget* window);
    // The windows of the application in their order: the scene's, then the owned ones.
    QList<QWidget*> applicationWindows() const;

    SessionPresenter* statusBarController() const { return m_statusBarController; }
    QWidget* settingsWindow() const { return m_settingsWindow; }
    QWidget* dashboardWindow() const { return m_dashboardWindow; }
    QSize dashboardSize() const { return m_dashboardSize; }
    QSize dashboardMinimumSize() const { return m_dashboardMinimumSize; }
    // Whether this process holds the single-instance lock.
    bool isPrimaryInstance() const;
    // The lock of the single-instance rule; what it answers later launches is only heard while this
    // process holds it.
    InstanceLock& instanceLock();

    // "--relaunch-wait-pid" followed by a 32-bit signed decimal number that names a process.
    static std::optional<pid_t> relaunchWaitPid(const QStringList& arguments);
    // Probes `pid` up to 40 times, 50 ms apart, until it can no longer be signalled; gives the
    // number of probes made.
    static int waitForProcessExit(pid_t pid, const ProcessProbe& isAlive, const Sleeper& sleep);
    // Interface tests may run two instances side by side.
    static bool allowsSecondInstance(const QStringList& arguments, const QProcessEnvironment& environment);

    static bool canSignalProcess(pid_t pid);
    static void sleepBlocking(int milliseconds);

    // Shows the window, raises it above the others and gives it the keyboard focus.
    static void bringWindowForward(QWidget* window);
    static void centreWindow(QWidget* window);

signals:
    // A later launch asked this instance to come forward, and it did.
    void activatedByLaterLaunch();

private:
    bool takeInstanceLock();
    void activateForLaterLaunch();
    void watchReplacedProcess(pid_t pid);
    static bool qualifiesAsDashboard(const QWidget* window);

    Dependencies m_deps;
    QPointer<SessionPresenter> m_statusBarController;
    QPointer<QWidget> m_settingsWindow;
    QPointer<QWidget> m_dashboardWindow;
    // No operation assigns it; it stays out of every window search.
    QPointer<QWidget> m_onboardingWindow;
    QList<QPointer<QWidget>> m_sceneWindows;
    const QSize m_dashboardSize { 960, 720 };
    const QSize m_dashboardMinimumSize { 900, 600 };
    InstanceLock* m_instanceLock = nullptr;
    TimerHandle m_replacedProcessWatch;
};
