/*
 * Builds the page for a settings tab on top of the shared services it needs. Where a case tests a
 * service pointer and finds it null, it breaks out of the switch, and the placeholder page at the
 * end is returned instead. Each page is constructed with the given parent, which then owns it in
 * the usual Qt way.
 */
#include "ui/settings/SettingsTabContent.h"

#include "core/Clock.h"
#include "platform/Accessibility.h"
#include "platform/UrlOpener.h"
#include "services/audio/FluidVADEngine.h"
#include "services/audio/VADManager.h"
#include "services/enhancement/AIEnhancementEngine.h"
#include "services/enhancement/LocalCLIEnhancementProvider.h"
#include "services/enhancement/OnDeviceRefinementProvider.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/models/ModelManager.h"
#include "services/permissions/PermissionsManager.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/recognition/WhisperEngine.h"
#include "services/records/PerfStore.h"
#include "services/records/UsageMeter.h"
#include "services/settings/AppSettings.h"
#include "services/settings/ConfigurationBackupManager.h"
#include "services/settings/LaunchAtLoginManager.h"
#include "services/text/DictionaryManager.h"
#include "services/text/FillerWordManager.h"
#include "services/text/TriggerWordRules.h"
#include "services/updates/UpdateManager.h"
#include "ui/common/PlaceholderPage.h"
#include "ui/settings/AIAutomationSettingsView.h"
#include "ui/settings/AIModelsSettingsView.h"
#include "ui/settings/AboutSettingsView.h"
#include "ui/settings/GeneralSettingsView.h"
#include "ui/settings/HotkeySettingsView.h"
#include "ui/settings/PerformanceDashboardView.h"
#include "ui/settings/PermissionsPrivacySettingsView.h"
#include "ui/settings/PrivacySettingsView.h"
#include "ui/settings/SpeechSettingsView.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

namespace {

// The settings' own requests (the endpoint's connection test), which may outlive the tab that sent them.
QNetworkAccessManager& settingsNetwork()
{
    // Created on the first call and reused afterwards. The application object is its parent and
    // deletes it, so the application must exist before the first call, and the reference must not
    // be used after it is gone.
    static auto* network = new QNetworkAccessManager(QCoreApplication::instance());
    return *network;
}

} // namespace

QWidget* makeSettingsTabContent(SettingsTab tab, QWidget* parent)
{
    switch (tab) {
    case SettingsTab::general:
        // The login item is read when the tab first opens, not at every start.
        if (DictionaryManager* dictionary = DictionaryManager::shared())
            return new GeneralSettingsView(AppSettings::shared(), LaunchAtLoginManager::shared(), *dictionary, parent);
        break;
    case SettingsTab::speech:
        // Both managers are passed on by dereferencing, so both are required: with only one of
        // them present the tab falls back to the placeholder.
        if (FillerWordManager* fillerWords = FillerWordManager::shared(); fillerWords && VADManager::shared())
            return new SpeechSettingsView(
                AppSettings::shared(), *fillerWords, *VADManager::shared(), FluidVADEngine::shared(), parent);
        break;
    case SettingsTab::hotkeys:
        return new HotkeySettingsView(ShortcutManager::shared(), parent);
    case SettingsTab::permissions:
        return new PermissionsPrivacySettingsView(PermissionsManager::shared(), Accessibility::shared(), parent);
    case SettingsTab::automation:
        // The four services dereferenced below are all checked first. The inner braces gather
        // everything into a single argument, so the entries must stay in the order that argument's
        // type expects.
        if (AIEnhancementEngine* engine = AIEnhancementEngine::shared(); engine && LocalCLIEnhancementProvider::shared()
            && OnDeviceRefinementProvider::shared() && TriggerWordRules::shared())
            return new AIAutomationSettingsView(
                { AppSettings::shared(), *engine, *LocalCLIEnhancementProvider::shared(),
                    *OnDeviceRefinementProvider::shared(), *TriggerWordRules::shared(), PowerModeManager::shared(),
                    settingsNetwork() },
                parent);
        break;
    case SettingsTab::aiModels:
        // The model list and the recognition engine are needed together, as the view takes a
        // reference to each.
        if (ModelManager::shared() && WhisperEngine::shared())
            return new AIModelsSettingsView(
                AppSettings::shared(), *ModelManager::shared(), *WhisperEngine::shared(), UrlOpener::shared(), parent);
        break;
    case SettingsTab::performance:
        if (PerfStore::shared() && UsageMeter::shared())
            return new PerformanceDashboardView(*PerfStore::shared(), *UsageMeter::shared(), Clock::shared(), parent);
        break;
    case SettingsTab::privacy:
        // This view comes from its class's own makeShared function instead of a plain new, with
        // the backup manager as the one service checked here.
        if (ConfigurationBackupManager* backups = ConfigurationBackupManager::shared())
            return PrivacySettingsView::makeShared(*backups, parent);
        break;
    case SettingsTab::about:
        return new AboutSettingsView(UpdateManager::shared(), parent);
    // Catches a value outside the tabs named above, so that it also ends at the placeholder.
    default:
        break;
    }
    // Reached from the default and from each case whose check failed. The page gets the tab's raw
    // value, the same text that SettingsViewModel::tabTitle shows as its title.
    return new PlaceholderPage(NavigationTargets::rawValue(tab), parent);
}
