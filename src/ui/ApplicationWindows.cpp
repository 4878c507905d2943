/*
 * Makes, finds, places and raises the application's windows. Windows are made on demand and held
 * through weak pointers, so one destroyed elsewhere reads as null and is made again on the next
 * request. Searches for a main window go through applicationWindows(), whose order decides which
 * match wins. Page changes are not made on the views directly: they are posted through the
 * notification center, after a turn of the event loop where a view has just been shown.
 */
#include "ui/ApplicationWindows.h"

#include "app/delegate/AppDelegate.h"
#include "platform/ApplicationActivation.h"
#include "platform/NotificationCenter.h"
#include "ui/memory/CommitmentsWindowController.h"
#include "ui/memory/SaylorenProfileWindowController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {
const QSize kSettingsSize { 720, 480 };
const QSize kSettingsMinimumSize { 680, 420 };
const QSize kSettingsMaximumSize { 1100, 800 };

// Clears itself when the object is destroyed, so shared() then returns null and not a dangling
// pointer.
QPointer<ApplicationWindows> s_shared;
} // namespace

ApplicationWindows* ApplicationWindows::shared()
{
    return s_shared.data();
}

ApplicationWindows::ApplicationWindows(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // The latest instance made takes over as the shared one.
    s_shared = this;
}

ApplicationWindows::~ApplicationWindows()
{
    // The owned windows have no parent; they end with this object.
    delete m_settingsWindow.data();
    // A window already destroyed elsewhere has cleared its pointer, and deleting null does
    // nothing.
    delete m_dashboardWindow.data();
    delete m_commitmentsWindow.data();
}

void ApplicationWindows::followLaunch(AppDelegate& delegate)
{
    connect(&delegate, &AppDelegate::activatedByLaterLaunch, this, &ApplicationWindows::bringForwardForLaterLaunch);
    // Called without a window, so sizeDashboardWindow picks the target itself.
    connect(&delegate, &AppDelegate::dashboardSizingDue, this, [this] { sizeDashboardWindow(); });
}

void ApplicationWindows::bringForwardForLaterLaunch()
{
    // The first visible window in list order wins, which puts scene windows ahead of the settings
    // window.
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
    // Still null when there is no scene window or the first one has been destroyed; then nothing
    // is raised.
    if (target)
        bringWindowForward(target);
}

void ApplicationWindows::addSceneWindow(QWidget* window)
{
    // Null and repeated windows are ignored, so a window keeps the place of its first
    // registration.
    if (window && !m_sceneWindows.contains(window))
        m_sceneWindows.append(window);
}

QList<QWidget*> ApplicationWindows::applicationWindows() const
{
    QList<QWidget*> windows;
    // Skips windows that were never made or are already destroyed, and lists a window once even if
    // it is held in two places.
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

void ApplicationWindows::bringWindowForward(QWidget* window)
{
    // The window must be non-null. Showing comes first because a hidden window cannot be
    // activated.
    window->show();
    window->raise();
    window->activateWindow();
}

void ApplicationWindows::centreWindow(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Works on the outer frame, because move() also places the frame and not the content. A 720 by
    // 500 frame on an available area of 1920 by 1040 at the origin lands at (600, 270).
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void ApplicationWindows::showSettings(std::optional<SettingsTab> tab)
{
    // A window that was only hidden is used again with its state; the requested tab reaches the
    // maker only when a new one is built.
    if (!m_settingsWindow) {
        QWidget* view
            = m_deps.makeSettingsView ? m_deps.makeSettingsView(tab.value_or(SettingsTab::general)) : new QWidget();
        // Changing the flags hides a widget, so this has to come before the window is shown.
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

    // An existing window never sees the tab through the maker, so it is posted as well. The zero
    // timer lets the current event finish first, and with this object as its context it is dropped
    // if the object is destroyed before it fires.
    if (tab)
        QTimer::singleShot(0, this, [this, tab = *tab] { navigateSettings(tab); });
}

SaylorenProfileWindowController* ApplicationWindows::profileWindowController() const
{
    return m_profileWindowController;
}

void ApplicationWindows::showSaylorenProfile()
{
    if (!m_profileWindowController) {
        const std::optional<SaylorenProfileShareView::Dependencies> services
            = SaylorenProfileShareView::sharedServices();
        // Nothing is stored on this path, so a later call asks for the services again.
        if (!services)
            return;
        // Parented to this object, which is why the destructor does not delete it.
        m_profileWindowController = new SaylorenProfileWindowController(*services, this);
    }
    QWidget* window = m_profileWindowController->window();
    centreWindow(window);
    m_deps.application.activate();
    bringWindowForward(window);
}

void ApplicationWindows::navigateSettings(SettingsTab tab)
{
    // Shows no window itself: it only announces the tab, as a raw value under the key "tab".
    m_deps.notificationCenter.post(
        NavigationTargets::kNavigateSettingsToTab, { { QStringLiteral("tab"), NavigationTargets::rawValue(tab) } });
}

void ApplicationWindows::navigateDashboard(NavigationItem item)
{
    m_deps.notificationCenter.post(
        NavigationTargets::kNavigateDashboardToItem, { { QStringLiteral("item"), NavigationTargets::rawValue(item) } });
}

bool ApplicationWindows::qualifiesAsDashboard(const QWidget* window)
{
    // Tests the kind of window only, not whether it is visible, so a closed main window still
    // qualifies and is shown again.
    const Qt::WindowType type = window->windowType();
    const bool isPanel = type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen;
    const bool hasTitleBar = !window->windowFlags().testFlag(Qt::FramelessWindowHint);
    return !isPanel && hasTitleBar;
}

void ApplicationWindows::showDashboard(std::function<void()> completion)
{
    // All the work waits for the next turn of the event loop, so callers must not expect a window
    // when this returns. What has to follow belongs in the completion.
    QTimer::singleShot(0, this, [this, completion = std::move(completion)] {
        for (QWidget* window : applicationWindows()) {
            // A fallback dashboard made earlier is in this list too, so later calls normally find
            // it here and do not reach the creation below.
            if (window == m_onboardingWindow || window == m_settingsWindow || !qualifiesAsDashboard(window))
                continue;
            // Puts the window back to the standard size and the centre of its screen on each call,
            // even if the user had moved it.
            sizeDashboardWindow(window);
            bringWindowForward(window);
            // This window existed before the call, so the completion can run at once. The check
            // matters because calling an empty std::function throws.
            if (completion)
                completion();
            return;
        }

        // Reached only when no listed window qualifies, for example when no scene window was
        // added.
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
        // A view made just now gets one more turn of the event loop before the completion, for
        // instance a page change, is run.
        if (completion)
            QTimer::singleShot(0, this, completion);
    });
}

void ApplicationWindows::sizeDashboardWindow(QWidget* window)
{
    QWidget* target = window;
    const auto excluded
        = [this](const QWidget* candidate) { return candidate == m_onboardingWindow || candidate == m_settingsWindow; };
    // The search goes from the first living scene window to any other listed window. The
    // onboarding and settings windows are left out of both steps.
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
            // The title is compared as well, so a window that carries the settings title is passed
            // over even when it is not the one held here.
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

void ApplicationWindows::showCommitments()
{
    if (!m_commitmentsWindow) {
        // A given maker takes precedence over the shared services, even if it returns null. When
        // no window results, the pointer stays null and the next call tries again.
        if (m_deps.makeCommitmentsWindow)
            m_commitmentsWindow = m_deps.makeCommitmentsWindow();
        else if (const std::optional<CommitmentsView::Dependencies> tasks = CommitmentsView::sharedServices())
            m_commitmentsWindow = new CommitmentsWindowController(*tasks);
    }
    if (!m_commitmentsWindow)
        return;
    centreWindow(m_commitmentsWindow);
    m_deps.application.activate();
    bringWindowForward(m_commitmentsWindow);
}
