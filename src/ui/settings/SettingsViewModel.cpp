/*
 * Supplies the settings' fixed texts, symbols, grouping and row styles, and reads the target tab
 * out of a navigation message. These are free functions without changing state, shared by the
 * sidebar rows and the settings view.
 */
#include "ui/settings/SettingsViewModel.h"

#include <QVariantMap>

namespace SettingsViewModel {

QString tabIcon(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("slider.horizontal.3");
    case SettingsTab::speech:
        return QStringLiteral("waveform");
    case SettingsTab::hotkeys:
        return QStringLiteral("keyboard");
    case SettingsTab::permissions:
        return QStringLiteral("lock.shield");
    case SettingsTab::aiModels:
        return QStringLiteral("cpu");
    case SettingsTab::automation:
        return QStringLiteral("bolt.fill");
    case SettingsTab::performance:
        return QStringLiteral("gauge.with.dots.needle.67percent");
    case SettingsTab::privacy:
        return QStringLiteral("eye.slash.fill");
    case SettingsTab::about:
        return QStringLiteral("info.circle");
    }
    // Reached only for a value that is none of the tabs above. Leaving out a default lets
    // compilers warn when a new tab has no symbol.
    return {};
}

QString tabTitle(SettingsTab tab)
{
    return NavigationTargets::rawValue(tab);
}

const QList<SettingsSidebarGroup>& sidebarGroups()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A tab missing here gets no sidebar row, though SettingsView::selectTab could still
    // show it.
    static const QList<SettingsSidebarGroup> groups {
        { QStringLiteral("General"),
            { SettingsTab::general, SettingsTab::speech, SettingsTab::hotkeys, SettingsTab::permissions } },
        { QStringLiteral("Intelligence"), { SettingsTab::aiModels, SettingsTab::automation } },
        { QStringLiteral("App"), { SettingsTab::performance, SettingsTab::privacy, SettingsTab::about } },
    };
    return groups;
}

QString groupHeading(const SettingsSidebarGroup& group)
{
    return group.title.toUpper();
}

SettingsSidebarRowStyle rowStyle(bool isSelected)
{
    if (isSelected)
        return { true, QFont::DemiBold, 1.0, 0.14 };
    return { false, QFont::Normal, 0.75, 0.0 };
}

std::optional<SettingsTab> navigationTarget(const QVariantMap& userInfo)
{
    const auto value = userInfo.constFind(QStringLiteral("tab"));
    // Only a real string is accepted: a number such as 3 would otherwise be converted to "3" by
    // toString.
    if (value == userInfo.constEnd() || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return NavigationTargets::settingsTab(value->toString());
}

} // namespace SettingsViewModel
