/*
 * Translates settings tabs and navigation items to fixed texts and back. Each enum has a list of
 * values, a switch that gives a value's text, and a lookup that walks the list comparing those
 * texts. A value is therefore found again only when it stands in both its list and its switch.
 */
#include "app/delegate/NavigationTargets.h"

namespace NavigationTargets {

const QList<SettingsTab>& allSettingsTabs()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A tab left out here still has its text, but settingsTab() cannot find it.
    static const QList<SettingsTab> tabs { SettingsTab::general, SettingsTab::speech, SettingsTab::hotkeys,
        SettingsTab::permissions, SettingsTab::aiModels, SettingsTab::automation, SettingsTab::performance,
        SettingsTab::privacy, SettingsTab::about };
    return tabs;
}

QString rawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("General");
    case SettingsTab::speech:
        return QStringLiteral("Speech");
    case SettingsTab::hotkeys:
        return QStringLiteral("Hotkeys");
    case SettingsTab::permissions:
        return QStringLiteral("Permissions");
    case SettingsTab::aiModels:
        return QStringLiteral("AI & Models");
    case SettingsTab::automation:
        return QStringLiteral("Automation");
    case SettingsTab::performance:
        return QStringLiteral("Performance");
    case SettingsTab::privacy:
        return QStringLiteral("Privacy");
    case SettingsTab::about:
        return QStringLiteral("About");
    }
    // A value without a case gives a null string, which Qt holds equal to an empty one.
    return {};
}

std::optional<SettingsTab> settingsTab(const QString& value)
{
    for (SettingsTab tab : allSettingsTabs()) {
        // The match is exact and case-sensitive: "General" gives general, while "general" gives
        // nullopt.
        if (rawValue(tab) == value)
            return tab;
    }
    return std::nullopt;
}

const QList<NavigationItem>& allNavigationItems()
{
    static const QList<NavigationItem> items { NavigationItem::home, NavigationItem::history,
        NavigationItem::dictionary, NavigationItem::notes, NavigationItem::tasks, NavigationItem::settings,
        NavigationItem::share, NavigationItem::help };
    return items;
}

QString rawValue(NavigationItem item)
{
    switch (item) {
    case NavigationItem::home:
        return QStringLiteral("Home");
    case NavigationItem::history:
        return QStringLiteral("History");
    case NavigationItem::dictionary:
        return QStringLiteral("Dictionary");
    case NavigationItem::notes:
        return QStringLiteral("Notes");
    case NavigationItem::tasks:
        return QStringLiteral("Tasks");
    case NavigationItem::settings:
        return QStringLiteral("Settings");
    case NavigationItem::share:
        return QStringLiteral("Share");
    case NavigationItem::help:
        return QStringLiteral("Help");
    }
    return {};
}

// Separate from the tab lookup: "Settings" gives an item here but no tab there, and "Privacy" the
// reverse.
std::optional<NavigationItem> navigationItem(const QString& value)
{
    for (NavigationItem item : allNavigationItems()) {
        if (rawValue(item) == value)
            return item;
    }
    return std::nullopt;
}

} // namespace NavigationTargets
