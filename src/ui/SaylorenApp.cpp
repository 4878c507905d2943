/*
 * Builds the main window and keeps its single page in step with the onboarding state. The
 * constructor sizes the window, puts in the first page and hands the window to the window set,
 * which later finds and raises it. From then on the store's change signal drives updateRootView,
 * which replaces the page and the size limits together. Finishing the onboarding also runs
 * handleOnboardingCompleted, which deals with activation and notification but leaves the page
 * alone.
 */
#include "ui/SaylorenApp.h"

#include "platform/ApplicationActivation.h"
#include "platform/NotificationCenter.h"
#include "services/models/ModelManager.h"
#include "services/recognition/WhisperEngine.h"
#include "services/settings/AppState.h"
#include "services/settings/OnboardingStateStore.h"
#include "services/updates/UpdateManager.h"
#include "ui/ApplicationWindows.h"
#include "ui/main/MainDashboardView.h"
#include "ui/main/home/HomeContentView.h"
#include "ui/onboarding/OnboardingView.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStackedWidget>

namespace {
const QString kOnboardingCompleted = QStringLiteral("OnboardingCompleted");

// A hidden or disabled window cannot usefully take the keyboard, nor can a popup, tooltip or
// splash screen.
bool canBecomeKey(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return window->isVisible() && window->isEnabled() && type != Qt::Popup && type != Qt::ToolTip
        && type != Qt::SplashScreen;
}

// The scene's sizes are its content's; the window adds its menu bar above.
QSize withMenuBar(QSize content, const QMainWindow* window)
{
    // An unbounded height is passed through, since adding to it would exceed the largest size Qt
    // accepts. Otherwise a content height of 650 with a 24 pixel menu bar gives 674.
    if (content.height() >= QWIDGETSIZE_MAX)
        return content;
    return content + QSize(0, window->menuBar()->sizeHint().height());
}

// Never more than the screen has room for, so a short screen still shows the whole window (the
// pages scroll within it).
QSize withinScreen(QSize size, const QWidget* window)
{
    const QScreen* screen = window->screen();
    // Width and height are limited separately: 960 by 744 on an available 1366 by 728 becomes 960
    // by 728. Without a screen the size is kept.
    return screen ? size.boundedTo(screen->availableSize()) : size;
}
} // namespace

SaylorenApp::SaylorenApp(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Has no parent, because a widget cannot be the child of a plain QObject; the destructor
    // deletes it.
    m_window = new QMainWindow();
    m_stack = new QStackedWidget(m_window);
    m_window->setCentralWidget(m_stack);
    // The menu has to exist before the sizes are worked out, as withMenuBar measures the menu
    // bar's height.
    buildMenu();

    // Set here for the default size. updateRootView still builds the first page, because there is
    // no root view yet.
    m_presentation = ScenePresentation::forOnboardingCompleted(m_deps.onboardingState.hasCompletedOnboarding());
    m_window->resize(withinScreen(withMenuBar(m_presentation.defaultWindowSize, m_window), m_window));
    updateRootView();
    connect(&m_deps.onboardingState, &OnboardingStateStore::hasCompletedOnboardingChanged, this,
        &SaylorenApp::updateRootView);
    m_deps.windows.addSceneWindow(m_window);
}

SaylorenApp::~SaylorenApp()
{
    // Takes the menu, its actions, the stack and the current page with it, all being its children.
    delete m_window;
}

QWidget* SaylorenApp::rootView() const
{
    return m_rootView;
}

void SaylorenApp::buildMenu()
{
    QMenu* menu = m_window->menuBar()->addMenu(QStringLiteral("Sayloren"));
    m_checkForUpdatesAction = menu->addAction(QStringLiteral("Check for Updates…"));
    connect(m_checkForUpdatesAction, &QAction::triggered, this, [this] {
        if (m_deps.checkForUpdates)
            m_deps.checkForUpdates();
    });
    menu->addSeparator();
    m_settingsAction = menu->addAction(QStringLiteral("Settings…"));
    m_settingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(m_settingsAction, &QAction::triggered, this, [this] { m_deps.windows.showSettings(); });
}

void SaylorenApp::updateRootView()
{
    const ScenePresentation next
        = ScenePresentation::forOnboardingCompleted(m_deps.onboardingState.hasCompletedOnboarding());
    // A change signal that leads to the same root keeps the present page and whatever the user has
    // done in it.
    if (m_rootView && next.root == m_presentation.root)
        return;
    m_presentation = next;

    QWidget* view = nullptr;
    if (m_presentation.root == ScenePresentation::Root::dashboard)
        view = new MainDashboardView(
            { m_deps.notificationCenter, AppState::shared(), ModelManager::shared(), WhisperEngine::shared(),
                m_deps.toggleDictation, UpdateManager::shortVersion(), HomeContentView::sharedServices() },
            NavigationItem::home, m_stack);
    else
        view = new OnboardingView(
            OnboardingFlowModel::sharedServices(m_deps.onboardingState),
            { m_deps.shortcuts, m_deps.clock, m_deps.onboardingSounds, m_deps.permissions, m_deps.accessibility },
            [this] { handleOnboardingCompleted(); }, m_stack);
    // The new page is added and made current before the old one goes, so the stack is never empty
    // in between.
    m_stack->addWidget(view);
    m_stack->setCurrentWidget(view);
    // The old view may be the one whose button is being handled right now.
    if (m_rootView) {
        // Taking a page out of the stack does not delete it, so it is deleted separately, once
        // control is back in the event loop.
        m_stack->removeWidget(m_rootView);
        m_rootView->deleteLater();
    }
    m_rootView = view;

    // The bounds are never crossed on the way: the dashboard's are looser than the onboarding's.
    m_window->setMaximumSize(withMenuBar(m_presentation.maximumSize, m_window));
    // Raising the minimum also enlarges a smaller window. Going from the onboarding to the
    // dashboard on a large enough screen, the width grows from 700 to 900 while the height,
    // already above the minimum of 600, stays.
    m_window->setMinimumSize(withinScreen(withMenuBar(m_presentation.minimumSize, m_window), m_window));
}

void SaylorenApp::handleOnboardingCompleted()
{
    m_deps.application.setActivationPolicy(ActivationPolicy::accessory);
    m_deps.notificationCenter.post(kOnboardingCompleted);
    // The window list is read after the delay, not before it, so the choice reflects what is
    // visible by then.
    m_deps.clock.callAfter(kActivationDelayMs, this, [this] {
        m_deps.application.activate();
        // Only the first suitable window is raised; scene windows come first in the list, so the
        // main window wins when it is visible.
        for (QWidget* window : m_deps.windows.applicationWindows()) {
            if (canBecomeKey(window)) {
                ApplicationWindows::bringWindowForward(window);
                return;
            }
        }
    });
}
