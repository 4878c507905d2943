#pragma once

#include "app/dictation/SessionPresenter.h"
#include "core/Clock.h"

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringList>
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

// The application's launch: waits for a process it replaces, keeps to one running instance per user
// and creates the long-lived services the scene does not create. It knows of no window: the ui's
// window set follows its signals.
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
        // The ui's status item.
        std::function<SessionPresenter*(QObject* parent)> makeStatusBarController {};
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

    SessionPresenter* statusBarController() const { return m_statusBarController; }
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

signals:
    // A later launch asked this instance to come forward: the application is active, a window is
    // still to be brought forward.
    void activatedByLaterLaunch();
    // A later launch than the first has finished and its window has been laid out: the dashboard is
    // to be given its size.
    void dashboardSizingDue();

private:
    bool takeInstanceLock();
    void activateForLaterLaunch();
    void watchReplacedProcess(pid_t pid);

    Dependencies m_deps;
    QPointer<SessionPresenter> m_statusBarController;
    InstanceLock* m_instanceLock = nullptr;
    TimerHandle m_replacedProcessWatch;
};
