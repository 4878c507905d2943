#pragma once

#include "ui/menubar/MenuCardServices.h"

#include <functional>

class ApplicationWindows;

// What the status menu and its card ask of the application, answered by its windows, the dictation
// session and the application's own commands.
class ApplicationMenuActions final : public MenuCardActions
{
public:
    struct Dependencies
    {
        ApplicationWindows& windows;
        std::function<void()> toggleDictation;
        std::function<void()> checkForUpdates;
        std::function<void()> quit;
    };

    explicit ApplicationMenuActions(Dependencies dependencies);

    void toggleDictation() override;
    void showDashboard() override;
    // Brings the main window forward first, so a window made for it receives the page too.
    void navigateDashboard(NavigationItem item) override;
    void showSettings(std::optional<SettingsTab> tab) override;
    void showSaylorenProfile() override;
    void checkForUpdates() override;
    void quit() override;
    void showCommitments() override;

private:
    Dependencies m_deps;
};
