/*
 * Keeps cached flags for the microphone, input control and screen capture in step with the
 * platform and signals their updates. The check methods ask the platform and pass the answers to
 * publish, which writes the flag and emits its signal on the main thread. A missing accessibility
 * or capture grant is polled by a timer whose callback is the check itself; the check that finds
 * the grant cancels the timer. A capture grant also starts a probe coroutine, which tries up to
 * five times whether capture works in this process. Accessibility and capture requests rely on the
 * same checks to notice the answer, while the microphone answer arrives in a callback.
 */
#include "services/permissions/PermissionsManager.h"

#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/SystemPermissions.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <array>

namespace {
const QString kAccessibilityPermissionGranted = QStringLiteral("AccessibilityPermissionGranted");

// The main thread is the one the application object lives on. Without an application object the
// answer is false, so callers take their queued path.
bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

const char* boolText(bool value)
{
    return value ? "true" : "false";
}
} // namespace

// Built on the first call, which also runs the three checks. The object is never deleted here, so
// its destructor does not run during static destruction at exit.
PermissionsManager& PermissionsManager::shared()
{
    static PermissionsManager* manager
        = new PermissionsManager(SystemPermissions::shared(), Accessibility::shared(), Clock::shared());
    return *manager;
}

PermissionsManager::PermissionsManager(
    SystemPermissions& system, Accessibility& accessibility, Clock& clock, ScreenCaptureProbe probe, QObject* parent)
    : QObject(parent)
    , m_system(system)
    , m_accessibility(accessibility)
    , m_clock(clock)
    , m_probe(std::move(probe))
{
    checkMicrophonePermission();
    checkAccessibilityPermission();
    checkScreenRecordingPermission();
    NotificationCenter::shared().addObserver(Accessibility::connectionLostNotification, this,
        [this](const Notification&) { accessibilityConnectionLost(); });
    // A plain QCoreApplication has no application state to follow; the cast then gives null and
    // the hook is left out.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
    }
    // The accessibility check only stops a watch and never starts one, so a grant missing at
    // startup needs this call.
    if (!m_hasAccessibilityPermission)
        startAccessibilityWatch();
    if (!m_hasScreenRecordingPermission)
        startScreenRecordingWatch();
}

// Only swaps the function and starts no check. A probe run under way reads m_probe afresh at each
// attempt, so it uses the new one from its next attempt on.
void PermissionsManager::setScreenCaptureProbe(ScreenCaptureProbe probe)
{
    m_probe = std::move(probe);
}

void PermissionsManager::publish(
    bool PermissionsManager::*field, void (PermissionsManager::*signal)(bool), bool value, bool onlyIfChanged)
{
    // The comparison is part of the closure, so a queued write compares with the flag as it is
    // when the write runs, not as it was when it was queued.
    auto write = [this, field, signal, value, onlyIfChanged] {
        if (onlyIfChanged && this->*field == value)
            return;
        this->*field = value;
        emit(this->*signal)(value);
    };
    if (onMainThread())
        write();
    else
        QMetaObject::invokeMethod(this, write, Qt::QueuedConnection);
}

void PermissionsManager::setScreenCaptureState(bool active, bool activatesAfterRelaunch)
{
    // Signals both flags even when they are unchanged, so listeners hear the outcome of each
    // finished probe run.
    publish(&PermissionsManager::m_screenCaptureActive, &PermissionsManager::screenCaptureActiveChanged, active, false);
    publish(&PermissionsManager::m_screenCaptureActivatesAfterRelaunch,
        &PermissionsManager::screenCaptureActivatesAfterRelaunchChanged, activatesAfterRelaunch, false);
}

// Writes its members directly instead of through publish, so checkAccessibilityPermission queues
// this call when it runs off the main thread.
void PermissionsManager::publishAccessibilityTrust(AccessibilityTrust trust)
{
    // m_accessibilityTrust starts as trusted. Without the second flag, a first answer of trusted
    // would look unchanged and be neither logged nor signalled.
    if (m_accessibilityTrustKnown && trust == m_accessibilityTrust)
        return;
    m_accessibilityTrustKnown = true;
    m_accessibilityTrust = trust;
    // Said once per change, not on every poll: on a Wayland-only session the poll never succeeds.
    if (trust == AccessibilityTrust::trusted)
        qCInfo(permissionsLog).noquote() << "accessibility available:" << Accessibility::describe(trust);
    else if (Accessibility::allowsInput(trust))
        qCWarning(permissionsLog).noquote() << "accessibility limited:" << Accessibility::describe(trust);
    else
        qCWarning(permissionsLog).noquote() << "accessibility unavailable:" << Accessibility::describe(trust);
    emit accessibilityTrustChanged();
}

void PermissionsManager::checkMicrophonePermission()
{
    // Only authorized counts: a permission not yet asked for reads as false, just like a denied or
    // restricted one.
    const bool authorized = m_system.microphoneAuthorization() == MicrophoneAuthorization::authorized;
    publish(&PermissionsManager::m_hasMicrophonePermission, &PermissionsManager::hasMicrophonePermissionChanged,
        authorized, true);
}

void PermissionsManager::checkAccessibilityPermission()
{
    const AccessibilityTrust trust = m_accessibility.checkTrust();
    const bool trusted = Accessibility::allowsInput(trust);
    // Compared before publish below, which on the main thread overwrites the flag at once;
    // afterwards a new grant could not be told from an old one.
    const bool newlyGranted = trusted && !m_hasAccessibilityPermission;
    // The trust goes out before the flag. Both are written at once or both are queued in this
    // order, so the status text is up to date when the flag's signal arrives.
    auto update = [this, trust] { publishAccessibilityTrust(trust); };
    if (onMainThread())
        update();
    else
        QMetaObject::invokeMethod(this, update, Qt::QueuedConnection);
    publish(&PermissionsManager::m_hasAccessibilityPermission, &PermissionsManager::hasAccessibilityPermissionChanged,
        trusted, true);
    if (newlyGranted) {
        // The grant ends the polling. accessibilityConnectionLost starts it again if the display
        // goes away.
        m_accessibilityWatch.cancel();
        m_accessibilityWatch = {};
        if (onMainThread())
            NotificationCenter::shared().post(kAccessibilityPermissionGranted);
        else
            NotificationCenter::shared().postOnMainThread(kAccessibilityPermissionGranted);
    }
}

void PermissionsManager::checkScreenRecordingPermission()
{
    const bool granted = m_system.screenCapturePreflight();
    // Granted capture is available; only a missing one needs the second question.
    const bool available = granted || m_system.screenCaptureAvailable();
    // Said once per change, not on every poll: without an X11 display the poll never succeeds.
    const int loggedState = (granted ? 2 : 0) | (available ? 1 : 0);
    // A grant implies availability, so the states are 3 (granted), 1 (available only) and 0
    // (neither). The initial -1 equals none of them, so the first check is always logged. The
    // exchange stores and compares in one step.
    if (m_loggedScreenState.exchange(loggedState) != loggedState)
        qCInfo(permissionsLog).nospace() << "screen preflight=" << boolText(granted)
                                         << " available=" << boolText(available);
    // Before the flag, so a view redrawn for the flag already knows whether to offer "Grant".
    publish(&PermissionsManager::m_screenCaptureAvailable, &PermissionsManager::screenCaptureAvailableChanged,
        available, true);
    publish(&PermissionsManager::m_hasScreenRecordingPermission,
        &PermissionsManager::hasScreenRecordingPermissionChanged, granted, true);
    if (granted) {
        // Once granted there is nothing left to poll for. The probe call returns at once if a run
        // is under way or capture is already active, so repeated checks do not pile up runs.
        m_screenRecordingWatch.cancel();
        m_screenRecordingWatch = {};
        startScreenCaptureProbe();
    } else {
        // The probe is cancelled before the flags are cleared, so that a late success cannot set
        // them again. This branch runs on every poll, so the flags are signalled only when they
        // change.
        cancelScreenCaptureProbe();
        publish(
            &PermissionsManager::m_screenCaptureActive, &PermissionsManager::screenCaptureActiveChanged, false, true);
        publish(&PermissionsManager::m_screenCaptureActivatesAfterRelaunch,
            &PermissionsManager::screenCaptureActivatesAfterRelaunchChanged, false, true);
        startScreenRecordingWatch();
    }
}

void PermissionsManager::accessibilityConnectionLost()
{
    publishAccessibilityTrust(AccessibilityTrust::connectionLost);
    // Clearing the flag matters beyond the display: the next successful poll sees false, counts as
    // a new grant and posts the notification again.
    publish(&PermissionsManager::m_hasAccessibilityPermission, &PermissionsManager::hasAccessibilityPermissionChanged,
        false, true);
    // Unlike a revoked trust, a lost display comes back by itself (a restarted XWayland): the poll
    // connects again and the new grant registers the shortcut anew.
    startAccessibilityWatch();
}

void PermissionsManager::checkAllPermissions()
{
    checkMicrophonePermission();
    checkAccessibilityPermission();
    checkScreenRecordingPermission();
}

void PermissionsManager::requestMicrophonePermission(std::function<void(bool granted)> completion)
{
    switch (m_system.microphoneAuthorization()) {
    case MicrophoneAuthorization::notDetermined: {
        // The request can outlive this object. The answer is queued to the application object, so
        // completion still runs when the manager is gone and only the flag update is skipped.
        QPointer<PermissionsManager> self(this);
        m_system.requestMicrophoneAccess([self, completion](bool granted) {
            // The answer may come on any thread; the flag and the caller live on the main thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, completion, granted] {
                    if (self) {
                        // Written before completion runs, so the caller already reads the new
                        // flag.
                        self->m_hasMicrophonePermission = granted;
                        emit self->hasMicrophonePermissionChanged(granted);
                    }
                    if (completion)
                        completion(granted);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    case MicrophoneAuthorization::authorized:
        publish(&PermissionsManager::m_hasMicrophonePermission, &PermissionsManager::hasMicrophonePermissionChanged,
            true, false);
        if (completion)
            completion(true);
        return;
    case MicrophoneAuthorization::denied:
    case MicrophoneAuthorization::restricted:
        // A pane this desktop does not have is skipped.
        m_system.openSettingsPane(QUrl(microphonePaneURL));
        // Answers false straight away, without waiting for what the user does in the settings. No
        // timer polls the microphone, so a later grant shows at the next check, such as when the
        // application becomes active.
        if (completion)
            completion(false);
        return;
    }
}

void PermissionsManager::requestAccessibilityPermission()
{
    // Trust that already allows input needs no prompt; the check just brings the flag up to date.
    if (Accessibility::allowsInput(m_accessibility.checkTrust())) {
        checkAccessibilityPermission();
        return;
    }
    m_accessibility.requestTrust();
    startAccessibilityWatch();
}

void PermissionsManager::requestScreenRecordingPermission()
{
    if (m_system.screenCapturePreflight()) {
        checkScreenRecordingPermission();
        return;
    }
    // The first request prompts and later ones open the settings pane. The flag is never reset, so
    // this holds for the life of the object.
    if (m_screenRecordingPromptShown) {
        m_system.openSettingsPane(QUrl(screenRecordingPaneURL));
    } else {
        m_screenRecordingPromptShown = true;
        promptForScreenCapture();
    }
    startScreenRecordingWatch();
}

QCoro::Task<> PermissionsManager::promptForScreenCapture()
{
    // The manager can be destroyed while the prompt is open, so it is reached through a guarded
    // pointer after the wait.
    QPointer<PermissionsManager> self(this);
    co_await m_system.requestScreenCaptureAccess();
    if (self)
        self->checkScreenRecordingPermission();
}

void PermissionsManager::startAccessibilityWatch()
{
    if (m_accessibilityWatch.isActive())
        return;
    m_accessibilityWatch.cancel();
    m_accessibilityWatch = m_clock.callEvery(watchInterval, this, [this] { checkAccessibilityPermission(); });
}

void PermissionsManager::startScreenRecordingWatch()
{
    // The preflight test matters after requestScreenRecordingPermission: if the prompt was already
    // answered with a grant, its check has ended the watch and a new one would have nothing to
    // wait for.
    if (m_screenRecordingWatch.isActive() || m_system.screenCapturePreflight())
        return;
    m_screenRecordingWatch.cancel();
    m_screenRecordingWatch = m_clock.callEvery(watchInterval, this, [this] { checkScreenRecordingPermission(); });
}

void PermissionsManager::cancelScreenCaptureProbe()
{
    // Cancelling only sets a mark that the coroutine reads after its next wait; it holds its own
    // reference to the task. Dropping the member lets a new run start without waiting for the old
    // one to end.
    if (m_screenCaptureProbeTask)
        m_screenCaptureProbeTask->cancelled = true;
    m_screenCaptureProbeTask.reset();
}

void PermissionsManager::startScreenCaptureProbe()
{
    if (m_screenCaptureProbeTask || m_screenCaptureActive)
        return;
    // Stored before the coroutine starts, because without a probe function the run can finish
    // inside the call below and clears this member itself.
    m_screenCaptureProbeTask = std::make_shared<ProbeTask>();
    runScreenCaptureProbe(this, m_screenCaptureProbeTask);
}

QCoro::Task<> PermissionsManager::runScreenCaptureProbe(
    QPointer<PermissionsManager> self, std::shared_ptr<ProbeTask> task)
{
    // Seconds to wait before each attempt, counted from the end of the previous one.
    static constexpr std::array<qint64, 5> delays { 0, 2, 5, 10, 20 };
    // The coroutine runs at once up to its first wait, so self is still valid here. The clock gets
    // its own guard because it is used again after waits.
    QPointer<Clock> clock(&self->m_clock);
    // Clears the member only while it still holds this run's task; a listener signalled just
    // before may have cancelled this run and started another.
    auto finish = [&self, &task] {
        if (self->m_screenCaptureProbeTask == task)
            self->m_screenCaptureProbeTask.reset();
    };
    for (const qint64 delay : delays) {
        if (delay > 0) {
            if (!clock)
                co_return;
            co_await clock->sleep(delay * 1000);
        }
        if (!self || task->cancelled)
            co_return;
        bool works = false;
        if (self->m_probe) {
            // A copy, because setScreenCaptureProbe may replace m_probe during the wait and
            // destroy the function whose coroutine is still running.
            ScreenCaptureProbe probe = self->m_probe;
            works = co_await probe();
        } else {
            works = self->m_system.screenCapturePreflight();
        }
        qCInfo(permissionsLog).nospace() << "screen live probe attempt=" << delay << "s result=" << boolText(works);
        // A revocation during the probe wins over its late answer.
        if (!self || task->cancelled)
            co_return;
        if (works) {
            self->setScreenCaptureState(true, false);
            finish();
            co_return;
        }
    }
    // All five attempts failed, after 0 + 2 + 5 + 10 + 20 = 37 seconds of waiting. finish clears
    // the task, so a later check that still finds the grant starts a new run.
    self->setScreenCaptureState(false, true);
    qCInfo(permissionsLog) << "screen granted but inactive for this process; activates next launch";
    finish();
}
