/*
 * Arranges the settings as a fixed-width sidebar beside a stretching content pane and swaps the
 * selected tab's view in that pane. Sidebar rows and navigation notifications both go through
 * selectTab, which stores the tab, updates the rows and calls showTabContent. That method retires
 * the old view, refreshes the header and inserts a new view from m_makeTabContent. It relies on
 * the layout and header labels that makeContentPane creates, so the pane has to be built first.
 */
#include "ui/settings/SettingsView.h"

#include "platform/NotificationCenter.h"
#include "ui/common/Divider.h"
#include "ui/common/PageScrollArea.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/settings/SettingsSidebarRow.h"
#include "ui/settings/SettingsTabContent.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kSidebarWidth = 190;
constexpr int kHeaderSymbolPoints = 18;
// The second title size of the desktop's type ramp, for the tab's name above its view.
constexpr double kHeaderTitlePoints = 17;

// Gives the area, its viewport and the content one palette role, so no differently coloured strip
// shows around a short page. A role, unlike a fixed colour, follows a theme change. The area takes
// ownership of the content, which callers create without a parent.
QScrollArea* scrollArea(QWidget* content, QPalette::ColorRole background, QWidget* parent)
{
    QScrollArea* area = pageScrollArea(parent);
    area->setBackgroundRole(background);
    area->viewport()->setBackgroundRole(background);
    area->viewport()->setAutoFillBackground(true);
    content->setBackgroundRole(background);
    content->setAutoFillBackground(true);
    area->setWidget(content);
    return area;
}
} // namespace

// An empty makeTabContent is replaced by makeSettingsTabContent, so m_makeTabContent can be called
// without a check. m_selectedTab must be set before makeSidebar runs, because the rows take their
// first state from it.
SettingsView::SettingsView(
    SettingsTab initialTab, NotificationCenter& notifications, QWidget* parent, TabContentMaker makeTabContent)
    : QWidget(parent)
    , m_makeTabContent(makeTabContent ? std::move(makeTabContent) : TabContentMaker(&makeSettingsTabContent))
    , m_selectedTab(initialTab)
{
    setMinimumSize(680, 420);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeSidebar());
    layout->addWidget(makeDivider(Qt::Vertical, this));
    layout->addWidget(makeContentPane(), 1);
    showTabContent();

    // A notification whose tab is missing or unknown yields no value and leaves the current tab
    // alone.
    notifications.addObserver(NavigationTargets::kNavigateSettingsToTab, this, [this](const Notification& note) {
        if (const auto tab = SettingsViewModel::navigationTarget(note.userInfo))
            selectTab(*tab);
    });
}

const QList<SettingsSidebarGroup>& SettingsView::sidebarGroups()
{
    return SettingsViewModel::sidebarGroups();
}

QSize SettingsView::sizeHint() const
{
    return { 720, 480 };
}

QWidget* SettingsView::makeSidebar()
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(8, 16, 8, 8);
    layout->setSpacing(16);
    for (const SettingsSidebarGroup& group : sidebarGroups()) {
        auto* block = new QVBoxLayout;
        block->setSpacing(4);
        QLabel* heading = plainLabel(SettingsViewModel::groupHeading(group), column);
        heading->setFont(ViewStyle::scaledFont(heading->font(), 11, QFont::DemiBold));
        heading->setForegroundRole(QPalette::PlaceholderText);
        // The 12 pixels match the horizontal padding inside a row, which lines the heading up with
        // the symbols below it.
        heading->setContentsMargins(12, 0, 12, 0);
        block->addWidget(heading);
        for (SettingsTab tab : group.tabs) {
            auto* row = new SettingsSidebarRow(
                tab, tab == m_selectedTab, [this, tab] { selectTab(tab); }, column);
            // The list only refers to the rows so that selectTab can update them; the column
            // widget owns them.
            m_rows.append(row);
            block->addWidget(row);
        }
        layout->addLayout(block);
    }
    // The stretch takes up spare height, which keeps the groups together at the top.
    layout->addStretch(1);

    QScrollArea* sidebar = scrollArea(column, QPalette::Window, this);
    sidebar->setFixedWidth(kSidebarWidth);
    return sidebar;
}

QWidget* SettingsView::makeContentPane()
{
    auto* column = new QWidget;
    m_contentLayout = new QVBoxLayout(column);
    m_contentLayout->setContentsMargins(24, 24, 24, 24);
    m_contentLayout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->setContentsMargins(0, 0, 0, 16);
    m_headerSymbol = new QLabel(column);
    // A fixed box of 18 + 4 = 22 pixels stops the title from shifting when symbols differ in
    // width.
    m_headerSymbol->setFixedSize(kHeaderSymbolPoints + 4, kHeaderSymbolPoints + 4);
    m_headerSymbol->setAlignment(Qt::AlignCenter);
    m_headerTitle = plainLabel(QString(), column);
    m_headerTitle->setFont(ViewStyle::scaledFont(m_headerTitle->font(), kHeaderTitlePoints, QFont::DemiBold));
    header->addWidget(m_headerSymbol, 0, Qt::AlignVCenter);
    header->addWidget(m_headerTitle, 1, Qt::AlignVCenter);
    m_contentLayout->addLayout(header);
    // The tab's view goes between the header and this stretch, which keeps it at the top.
    m_contentLayout->addStretch(1);

    return scrollArea(column, QPalette::Base, this);
}

void SettingsView::selectTab(SettingsTab tab)
{
    // m_tabContent turns null if the view is destroyed elsewhere, and choosing the same tab then
    // builds it again.
    if (tab == m_selectedTab && m_tabContent)
        return;
    m_selectedTab = tab;
    for (SettingsSidebarRow* row : std::as_const(m_rows))
        row->setSelected(row->tab() == tab);
    showTabContent();
}

void SettingsView::showTabContent()
{
    if (m_tabContent) {
        // The old view may be the one whose event brought us here: it goes once that event is done.
        m_contentLayout->removeWidget(m_tabContent);
        // Deletion waits for the event loop, so the old view is hidden now to keep it from lying
        // under the new one.
        m_tabContent->hide();
        m_tabContent->deleteLater();
    }
    showHeader();
    QWidget* column = m_contentLayout->parentWidget();

    m_tabContent = m_makeTabContent(m_selectedTab, column);
    // Item 0 is the header and the stretch comes last. With the old view already removed, index 1
    // falls between them.
    m_contentLayout->insertWidget(1, m_tabContent);
    // A child added to a parent that is already on screen is not visible right away, so it is
    // shown explicitly.
    m_tabContent->show();
}

void SettingsView::showHeader()
{
    m_headerSymbol->setPixmap(ViewStyle::symbolPixmap(
        this, SettingsViewModel::tabIcon(m_selectedTab), kHeaderSymbolPoints, ViewStyle::accent(palette())));
    m_headerTitle->setText(SettingsViewModel::tabTitle(m_selectedTab));
}

void SettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The symbol is drawn in the accent colour of the theme in use.
    if (event->type() == QEvent::PaletteChange && m_headerSymbol)
        showHeader();
}
