#pragma once

#include "app/delegate/NavigationTargets.h"
#include "ui/settings/SettingsViewModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class NotificationCenter;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SettingsSidebarRow;

// The settings of the whole application: the sidebar of tabs in three groups on the left, and the
// selected tab's header and view in a scrolling pane on the right. The tab's view is made afresh each
// time another tab is selected. While the view exists it selects the tab named by
// "NavigateSettingsToTab".
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    // Makes a tab's view under the given parent; the shared services' maker unless told otherwise.
    using TabContentMaker = std::function<QWidget*(SettingsTab tab, QWidget* parent)>;

    SettingsView(SettingsTab initialTab, NotificationCenter& notifications, QWidget* parent = nullptr,
        TabContentMaker makeTabContent = {});

    static const QList<SettingsSidebarGroup>& sidebarGroups();

    SettingsTab selectedTab() const { return m_selectedTab; }
    // Selecting the tab already shown changes nothing.
    void selectTab(SettingsTab tab);

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void showHeader();
    QWidget* makeSidebar();
    QWidget* makeContentPane();
    void showTabContent();

    TabContentMaker m_makeTabContent;
    SettingsTab m_selectedTab;
    QList<SettingsSidebarRow*> m_rows;
    QLabel* m_headerSymbol = nullptr;
    QLabel* m_headerTitle = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QPointer<QWidget> m_tabContent;
};
