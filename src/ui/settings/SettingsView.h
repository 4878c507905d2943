#pragma once

#include "app/delegate/NavigationTargets.h"

#include <QWidget>

class NotificationCenter;
class QStackedWidget;
class QTabBar;

// The settings window's root view: the tab bar and one page per tab (the pages come later). While
// it exists it selects the tab named by "NavigateSettingsToTab".
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    SettingsView(SettingsTab initialTab, NotificationCenter& notifications, QWidget* parent = nullptr);

    SettingsTab selectedTab() const;
    void selectTab(SettingsTab tab);
    QTabBar* tabBar() const { return m_tabBar; }
    // Puts `page` in place of the tab's empty page; the view takes ownership.
    void setPage(SettingsTab tab, QWidget* page);
    QWidget* page(SettingsTab tab) const;

    // The tab's title as a tab bar shows it ('&' is not a mnemonic here).
    static QString tabTitle(SettingsTab tab);

private:
    QTabBar* m_tabBar = nullptr;
    QStackedWidget* m_pages = nullptr;
};
