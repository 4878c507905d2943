#pragma once

#include <QList>
#include <QString>
#include <optional>

// The tabs of the settings window, in their order. Their raw values travel as "tab" of
// "NavigateSettingsToTab".
enum class SettingsTab
{
    general,
    speech,
    hotkeys,
    permissions,
    aiModels,
    automation,
    performance,
    privacy,
    about,
};

// The pages of the main window. Their raw values travel as "item" of "NavigateDashboardToItem".
enum class NavigationItem
{
    home,
    history,
    dictionary,
    notes,
    tasks,
    settings,
    share,
    help,
};

namespace NavigationTargets {
inline const QString kNavigateSettingsToTab = QStringLiteral("NavigateSettingsToTab");
inline const QString kNavigateDashboardToItem = QStringLiteral("NavigateDashboardToItem");

const QList<SettingsTab>& allSettingsTabs();
QString rawValue(SettingsTab tab);
std::optional<SettingsTab> settingsTab(const QString& rawValue);

const QList<NavigationItem>& allNavigationItems();
QString rawValue(NavigationItem item);
std::optional<NavigationItem> navigationItem(const QString& rawValue);
} // namespace NavigationTargets
