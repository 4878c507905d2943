/*
 * Passes each command of the menu on, either to the window set or to a callback given at
 * construction; a command whose callback is empty does nothing.
 */
#include "ui/ApplicationMenuActions.h"

#include "ui/ApplicationWindows.h"

#include <QPointer>
#include <utility>

ApplicationMenuActions::ApplicationMenuActions(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{ }

void ApplicationMenuActions::toggleDictation()
{
    if (m_deps.toggleDictation)
        m_deps.toggleDictation();
}

void ApplicationMenuActions::showDashboard()
{
    m_deps.windows.showDashboard();
}

void ApplicationMenuActions::navigateDashboard(NavigationItem item)
{
    // The page is posted from the completion, since showDashboard returns before any window is up.
    // The lambda holds no pointer to this object, so it still works if the actions are gone by
    // then.
    m_deps.windows.showDashboard([windows = QPointer<ApplicationWindows>(&m_deps.windows), item] {
        if (windows)
            windows->navigateDashboard(item);
    });
}

void ApplicationMenuActions::showSettings(std::optional<SettingsTab> tab)
{
    m_deps.windows.showSettings(tab);
}

void ApplicationMenuActions::showSaylorenProfile()
{
    m_deps.windows.showSaylorenProfile();
}

void ApplicationMenuActions::checkForUpdates()
{
    if (m_deps.checkForUpdates)
        m_deps.checkForUpdates();
}

void ApplicationMenuActions::quit()
{
    if (m_deps.quit)
        m_deps.quit();
}

void ApplicationMenuActions::showCommitments()
{
    m_deps.windows.showCommitments();
}
