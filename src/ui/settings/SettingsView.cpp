#include "ui/settings/SettingsView.h"

#include "platform/NotificationCenter.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

SettingsView::SettingsView(SettingsTab initialTab, NotificationCenter& notifications, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_tabBar = new QTabBar(this);
    m_pages = new QStackedWidget(this);
    for (SettingsTab tab : NavigationTargets::allSettingsTabs()) {
        m_tabBar->addTab(tabTitle(tab));
        m_pages->addWidget(new QWidget(m_pages));
    }
    connect(m_tabBar, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    layout->addWidget(m_tabBar);
    layout->addWidget(m_pages, 1);
    selectTab(initialTab);

    notifications.addObserver(NavigationTargets::kNavigateSettingsToTab, this, [this](const Notification& note) {
        if (const auto tab = NavigationTargets::settingsTab(note.userInfo.value(QStringLiteral("tab")).toString()))
            selectTab(*tab);
    });
}

QString SettingsView::tabTitle(SettingsTab tab)
{
    QString title = NavigationTargets::rawValue(tab);
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

SettingsTab SettingsView::selectedTab() const
{
    return NavigationTargets::allSettingsTabs().value(m_tabBar->currentIndex(), SettingsTab::general);
}

void SettingsView::selectTab(SettingsTab tab)
{
    m_tabBar->setCurrentIndex(static_cast<int>(NavigationTargets::allSettingsTabs().indexOf(tab)));
}

void SettingsView::setPage(SettingsTab tab, QWidget* page)
{
    const int index = static_cast<int>(NavigationTargets::allSettingsTabs().indexOf(tab));
    QWidget* old = m_pages->widget(index);
    m_pages->insertWidget(index, page);
    m_pages->removeWidget(old);
    delete old;
    m_pages->setCurrentIndex(m_tabBar->currentIndex());
}

QWidget* SettingsView::page(SettingsTab tab) const
{
    return m_pages->widget(static_cast<int>(NavigationTargets::allSettingsTabs().indexOf(tab)));
}
