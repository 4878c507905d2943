#pragma once

#include "app/delegate/NavigationTargets.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

class AppDelegate;
class ApplicationActivation;
class NotificationCenter;
class SaylorenProfileWindowController;

// The application's windows: the scene's own, and the settings window and fallback dashboard window
// it owns. It follows the delegate's launch, which knows of no window, to bring one forward for a
// later launch and to size the dashboard. Views reach it through shared().
class ApplicationWindows : public QObject
{
    Q_OBJECT
public:
    static inline const QString kSettingsWindowTitle = QStringLiteral("Sayloren Settings");
    static inline const QString kDashboardWindowTitle = QStringLiteral("Sayloren");

    struct Dependencies
    {
        NotificationCenter& notificationCenter;
        ApplicationActivation& application;
        // The root views of the owned windows.
        std::function<QWidget*(SettingsTab initialTab)> makeSettingsView {};
        std::function<QWidget*()> makeDashboardView {};
        // The tasks window; without it, the one over the process's task store.
        std::function<QWidget*()> makeCommitmentsWindow {};
    };

    // The running window set, if any (held weakly).
    static ApplicationWindows* shared();

    explicit ApplicationWindows(Dependencies dependencies, QObject* parent = nullptr);
    ~ApplicationWindows() override;

    // Brings a window forward when a later launch activates the delegate, and sizes the dashboard
    // when its launch asks.
    void followLaunch(AppDelegate& delegate);

    void showSettings(std::optional<SettingsTab> tab = std::nullopt);
    void navigateSettings(SettingsTab tab);
    void navigateDashboard(NavigationItem item);
    void showDashboard(std::function<void()> completion = {});
    void sizeDashboardWindow(QWidget* window = nullptr);
    // Makes the tasks window on the first call and keeps it; centres it and brings it forward on
    // every call. Nothing without a task store.
    void showCommitments();
    // The "Sayloren Profile" window, made on the first call and kept: each call centres it and brings
    // it forward. Nothing happens while the program keeps no memory.
    void showSaylorenProfile();
    SaylorenProfileWindowController* profileWindowController() const;

    // The scene's own windows, first in the window list (the main window).
    void addSceneWindow(QWidget* window);
    // The windows of the application in their order: the scene's, then the owned ones. The tasks
    // window stays out, so it is never taken for the dashboard.
    QList<QWidget*> applicationWindows() const;

    QWidget* settingsWindow() const { return m_settingsWindow; }
    QWidget* dashboardWindow() const { return m_dashboardWindow; }
    QWidget* commitmentsWindow() const { return m_commitmentsWindow; }
    QSize dashboardSize() const { return m_dashboardSize; }
    QSize dashboardMinimumSize() const { return m_dashboardMinimumSize; }

    // Shows the window, raises it above the others and gives it the keyboard focus.
    static void bringWindowForward(QWidget* window);
    static void centreWindow(QWidget* window);

private:
    void bringForwardForLaterLaunch();
    static bool qualifiesAsDashboard(const QWidget* window);

    Dependencies m_deps;
    QPointer<QWidget> m_settingsWindow;
    QPointer<QWidget> m_dashboardWindow;
    QPointer<QWidget> m_commitmentsWindow;
    QPointer<SaylorenProfileWindowController> m_profileWindowController;
    // No operation assigns it; it stays out of every window search.
    QPointer<QWidget> m_onboardingWindow;
    QList<QPointer<QWidget>> m_sceneWindows;
    const QSize m_dashboardSize { 960, 720 };
    const QSize m_dashboardMinimumSize { 900, 600 };
};
