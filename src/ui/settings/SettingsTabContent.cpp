#include "ui/settings/SettingsTabContent.h"

#include "services/hotkeys/ShortcutManager.h"
#include "services/settings/ConfigurationBackupManager.h"
#include "services/settings/LaunchAtLoginManager.h"
#include "services/updates/UpdateManager.h"
#include "ui/common/PlaceholderPage.h"
#include "ui/settings/AboutSettingsView.h"
#include "ui/settings/GeneralSettingsPage.h"
#include "ui/settings/HotkeySettingsView.h"
#include "ui/settings/SetupBackupPage.h"

QWidget* makeSettingsTabContent(SettingsTab tab, QWidget* parent)
{
    switch (tab) {
    case SettingsTab::general:
        // The login item is read when the tab first opens, not at every start.
        return new GeneralSettingsPage(LaunchAtLoginManager::shared(), parent);
    case SettingsTab::hotkeys:
        return new HotkeySettingsView(ShortcutManager::shared(), parent);
    case SettingsTab::privacy:
        if (ConfigurationBackupManager* backups = ConfigurationBackupManager::shared())
            return new SetupBackupPage(*backups, parent);
        break;
    case SettingsTab::about:
        return new AboutSettingsView(UpdateManager::shared(), parent);
    default:
        break;
    }
    return new PlaceholderPage(NavigationTargets::rawValue(tab), parent);
}
