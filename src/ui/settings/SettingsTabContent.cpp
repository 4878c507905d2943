#include "ui/settings/SettingsTabContent.h"

#include "services/settings/ConfigurationBackupManager.h"
#include "services/settings/LaunchAtLoginManager.h"
#include "ui/common/PlaceholderPage.h"
#include "ui/settings/GeneralSettingsPage.h"
#include "ui/settings/SetupBackupPage.h"

QWidget* makeSettingsTabContent(SettingsTab tab, QWidget* parent)
{
    switch (tab) {
    case SettingsTab::general:
        // The login item is read when the tab first opens, not at every start.
        return new GeneralSettingsPage(LaunchAtLoginManager::shared(), parent);
    case SettingsTab::privacy:
        if (ConfigurationBackupManager* backups = ConfigurationBackupManager::shared())
            return new SetupBackupPage(*backups, parent);
        break;
    default:
        break;
    }
    return new PlaceholderPage(NavigationTargets::rawValue(tab), parent);
}
