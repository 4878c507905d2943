#pragma once

#include "app/delegate/NavigationTargets.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// One block of the settings sidebar: its title and its tabs in order.
struct SettingsSidebarGroup
{
    QString title;
    QList<SettingsTab> tabs;

    bool operator==(const SettingsSidebarGroup&) const = default;
};

// What a sidebar row looks like, selected or not. Colours are given as roles of the desktop's
// palette so they follow a theme change.
struct SettingsSidebarRowStyle
{
    // The symbol in the accent colour, else in the secondary label colour.
    bool symbolInAccent = false;
    QFont::Weight titleWeight = QFont::Normal;
    // Opacity of the primary label colour for the title.
    double titleOpacity = 1.0;
    // Opacity of the accent colour behind the row; 0 leaves it clear.
    double backgroundOpacity = 0.0;

    bool operator==(const SettingsSidebarRowStyle&) const = default;
};

// The decisions of the settings view that do not need a widget.
namespace SettingsViewModel {
// The symbol a tab is shown with, in the sidebar and in the content header.
QString tabIcon(SettingsTab tab);
// The tab's title as shown: its raw value, ampersand and all.
QString tabTitle(SettingsTab tab);
// The sidebar's groups, General, Intelligence and App.
const QList<SettingsSidebarGroup>& sidebarGroups();
// A group's title as the sidebar shows it (upper case).
QString groupHeading(const SettingsSidebarGroup& group);
SettingsSidebarRowStyle rowStyle(bool isSelected);
// The tab named by a "NavigateSettingsToTab" user info: the text under "tab", when it is one of the
// tabs' raw values exactly.
std::optional<SettingsTab> navigationTarget(const QVariantMap& userInfo);
} // namespace SettingsViewModel
