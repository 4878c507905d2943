#pragma once

#include "core/Clock.h"
#include "ui/ScenePresentation.h"

#include <QObject>
#include <QPointer>
#include <functional>

class Accessibility;
class ApplicationActivation;
class ApplicationWindows;
class NotificationCenter;
class OnboardingSound;
class OnboardingStateStore;
class PermissionsManager;
class QAction;
class QMainWindow;
class QStackedWidget;
class QWidget;
class ShortcutManager;

// The application's scene: the one main window, whose content is the first-run onboarding until it
// is complete and the dashboard afterwards, with the "Settings…" and "Check for Updates…" commands.
class SaylorenApp : public QObject
{
    Q_OBJECT
public:
    // The pause after onboarding before the window is brought forward.
    static constexpr Clock::Milliseconds kActivationDelayMs = 500;

    struct Dependencies
    {
        ApplicationWindows& windows;
        OnboardingStateStore& onboardingState;
        NotificationCenter& notificationCenter;
        Clock& clock;
        ApplicationActivation& application;
        std::function<void()> checkForUpdates;
        // The session's start-or-stop, for the dashboard's Quick Record button.
        std::function<void()> toggleDictation;
        // The shortcut the onboarding's last step tests and changes, and its sounds.
        ShortcutManager& shortcuts;
        OnboardingSound& onboardingSounds;
        // What the onboarding's permissions step checks and asks for.
        PermissionsManager& permissions;
        Accessibility& accessibility;
    };

    explicit SaylorenApp(Dependencies dependencies, QObject* parent = nullptr);
    ~SaylorenApp() override;

    QMainWindow* window() const { return m_window; }
    QWidget* rootView() const;
    ScenePresentation presentation() const { return m_presentation; }
    QAction* settingsAction() const { return m_settingsAction; }
    QAction* checkForUpdatesAction() const { return m_checkForUpdatesAction; }

    // The onboarding's completion action: the accessory policy, "OnboardingCompleted", and half a
    // second later the window brought forward.
    void handleOnboardingCompleted();

private:
    void buildMenu();
    void updateRootView();

    Dependencies m_deps;
    QMainWindow* m_window = nullptr;
    QStackedWidget* m_stack = nullptr;
    QPointer<QWidget> m_rootView;
    ScenePresentation m_presentation;
    QAction* m_settingsAction = nullptr;
    QAction* m_checkForUpdatesAction = nullptr;
};
