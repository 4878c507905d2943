// The session's start-up: permissions, the global shortcut and the extra hotkeys once onboarding is
// complete, the recordings sweep, and the current model loaded ahead of the first take and again
// after the machine wakes.

#include "app/delegate/SessionBootstrap.h"

#include "app/dictation/AppCoordinator.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemPermissions.h"
#include "platform/SystemWakeObserver.h"
#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppState.h"

#include <QPointer>
#include <QThread>

namespace {
const QString kOnboardingCompleted = QStringLiteral("OnboardingCompleted");
const QString kModelManagerReady = QStringLiteral("ModelManagerReady");
const QString kHasCompletedOnboarding = QStringLiteral("hasCompletedOnboarding");
const QString kAccessibilityPermissionGranted = QStringLiteral("AccessibilityPermissionGranted");

constexpr Clock::Milliseconds kWakePreloadDelay = 3000;
} // namespace

SessionBootstrap::SessionBootstrap(AppCoordinator& session, const SessionDependencies& deps, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_deps(deps)
{
    if (m_deps.defaults.boolValue(kHasCompletedOnboarding)) {
        initializeManagers();
    } else {
        m_deps.notificationCenter.addObserver(kOnboardingCompleted, this,
            [this](const Notification&) { runOnMainThread([this] { initializeManagers(); }); });
    }

    ErrorLogger::installUncaughtExceptionHandler();
    // Errors written to the log count in the usage statistics.
    m_deps.errorLogger.setErrorRecorder(
        [analytics = QPointer<AnalyticsManager>(&m_deps.analyticsManager)](const QString& errorType) {
            if (analytics)
                analytics->recordError(errorType);
        });
    m_deps.notificationManager.registerNotificationCategories();

    m_deps.notificationCenter.addObserver(kAccessibilityPermissionGranted, this,
        [this](const Notification&) { runOnMainThread([this] { reregisterGlobalShortcut(); }); });
}

void SessionBootstrap::runOnMainThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void SessionBootstrap::initializeManagers()
{
    // Onboarding may be completed more than once (it can be run again); a second start-up would add
    // a second sweep timer and a second set of observers.
    if (m_managersInitialized)
        return;
    m_managersInitialized = true;

    PermissionsManager& permissions = m_deps.permissionsManager;
    permissions.checkMicrophonePermission();
    permissions.checkAccessibilityPermission();
    permissions.checkScreenRecordingPermission();
    refreshPermissionState();
    if (m_deps.systemPermissions.microphoneAuthorization() == MicrophoneAuthorization::notDetermined)
        permissions.requestMicrophonePermission([](bool) {});
    else
        permissions.checkMicrophonePermission();

    m_session.setupKeyboardShortcut();
    // The extra hotkeys load their bindings and set up their own tap when first read.
    m_session.multiHotkeyManager();

    m_deps.audioCleanupManager.startSweepTimer();

    connect(&m_deps.wakeObserver, &SystemWakeObserver::didWake, this, &SessionBootstrap::handleSystemWake,
        Qt::UniqueConnection);

    m_deps.notificationCenter.addObserver(kAccessibilityPermissionGranted, this, [this](const Notification&) {
        runOnMainThread([this] {
            reregisterGlobalShortcut();
            refreshPermissionState();
        });
    });

    ModelManager& models = m_deps.modelManager;
    if (models.isReady()) {
        preloadDefaultModel();
        return;
    }
    const auto observer = m_deps.notificationCenter.addObserver(
        kModelManagerReady, this, [this](const Notification&) { runOnMainThread([this] { preloadDefaultModel(); }); });
    // The first scan may have finished between the test above and the registration.
    if (models.isReady()) {
        m_deps.notificationCenter.removeObserver(observer);
        preloadDefaultModel();
    }
}

void SessionBootstrap::preloadDefaultModel()
{
    const std::optional<AIModel> model = m_deps.modelManager.currentModel();
    // Cloud models and the system recognizer have nothing to load.
    if (!model || model->category != ModelCategory::local || model->isBuiltIn || !model->isInstalled)
        return;

    // A failed preload stays silent: the first dictation loads the model again and reports failures.
    m_session.routes().preloadRouteFor(*model).preload(*model);
}

void SessionBootstrap::refreshPermissionState()
{
    m_deps.appState.hasMicrophonePermission = m_deps.permissionsManager.hasMicrophonePermission();
    m_deps.appState.hasAccessibilityPermission = m_deps.permissionsManager.hasAccessibilityPermission();
}

void SessionBootstrap::reregisterGlobalShortcut()
{
    m_deps.shortcutManager.unregisterGlobalShortcut();
    m_deps.shortcutManager.registerGlobalShortcut();
}

void SessionBootstrap::handleSystemWake()
{
    m_deps.clock.callAfter(kWakePreloadDelay, this, [this] { preloadDefaultModel(); });
}
