#pragma once

#include "app/dictation/SessionDependencies.h"

#include <QObject>
#include <functional>

class AppCoordinator;

// Starts the dictation session up: once onboarding is complete it checks the permissions, registers
// the global shortcut and the extra hotkeys, starts the recordings sweep and loads the current model
// ahead of the first take; after the machine wakes it loads the model again.
class SessionBootstrap : public QObject
{
    Q_OBJECT
public:
    SessionBootstrap(AppCoordinator& session, const SessionDependencies& deps, QObject* parent = nullptr);

    // Start-up once onboarding is complete; runs once however often onboarding completes.
    void initializeManagers();
    // Loads the current model into its engine in the background when that is useful.
    void preloadDefaultModel();
    // Mirrors the microphone and accessibility flags of the permissions manager into the run state.
    void refreshPermissionState();
    // Preloads again 3 s after the machine woke from sleep.
    void handleSystemWake();

private:
    void reregisterGlobalShortcut();
    // Observers may be called on another thread; the session's state lives on the main thread.
    void runOnMainThread(std::function<void()> work);

    AppCoordinator& m_session;
    const SessionDependencies& m_deps;
    bool m_managersInitialized = false;
};
