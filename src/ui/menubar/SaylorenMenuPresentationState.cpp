/*
 * Holds the menu card's selected tab, copied mark, hovered day and search text, and passes the
 * card's requests on to callbacks that its host installs. Each change is stored before its signal
 * goes out, so a slot that reads the getter sees the new value. A tab change also queues a call
 * for a later turn of the event loop.
 */
#include "ui/menubar/SaylorenMenuPresentationState.h"

#include <QMetaObject>
#include <QPointer>

const QList<SaylorenMenuCardTab>& SaylorenMenuCardTabs::all()
{
    static const QList<SaylorenMenuCardTab> tabs {
        SaylorenMenuCardTab::overview,
        SaylorenMenuCardTab::controls,
        SaylorenMenuCardTab::recent,
    };
    return tabs;
}

QString SaylorenMenuCardTabs::rawValue(SaylorenMenuCardTab tab)
{
    switch (tab) {
    case SaylorenMenuCardTab::overview:
        return QStringLiteral("Overview");
    case SaylorenMenuCardTab::controls:
        return QStringLiteral("Controls");
    case SaylorenMenuCardTab::recent:
        return QStringLiteral("Recent");
    }
    // Reached only with a value outside the enumerators; with no default case, the compiler can
    // warn when a tab is added without a title.
    return {};
}

SaylorenMenuPresentationState::SaylorenMenuPresentationState(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{ }

void SaylorenMenuPresentationState::selectTab(SaylorenMenuCardTab tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    emit selectedTabChanged();
    // The menu's items first, then the card's height, both once the tab's own change is drawn.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked when the queued call runs, so a callback set after selectTab still counts.
            if (onTabChanged)
                onTabChanged();
            invalidateLayout();
        },
        Qt::QueuedConnection);
}

void SaylorenMenuPresentationState::markCopied(const QString& id)
{
    m_copiedID = id;
    emit copiedIDChanged();
    // Each press clears only its own mark: a later copy of another entry keeps the newer mark.
    m_clock.callAfter(kCopiedMarkMs, this, [this, id] {
        if (m_copiedID == id) {
            m_copiedID.reset();
            emit copiedIDChanged();
        }
    });
}

void SaylorenMenuPresentationState::setHoveredDayID(std::optional<QString> id)
{
    // Two empty optionals compare equal, so clearing a hover that is already clear emits nothing.
    if (id == m_hoveredDayID)
        return;
    m_hoveredDayID = std::move(id);
    emit hoveredDayIDChanged();
}

void SaylorenMenuPresentationState::setRecentSearchText(const QString& text)
{
    if (text == m_recentSearchText)
        return;
    m_recentSearchText = text;
    emit recentSearchTextChanged();
}

void SaylorenMenuPresentationState::invalidateLayout() const
{
    if (onLayoutInvalidated)
        onLayoutInvalidated();
}

void SaylorenMenuPresentationState::dismissMenu() const
{
    if (onDismissMenu)
        onDismissMenu();
}

void SaylorenMenuPresentationState::dismissMenuThen(std::function<void()> next) const
{
    // `next` has to hold a callable: without onMenuClosed it is called right here, and an empty
    // std::function would throw.
    dismissMenu();
    if (onMenuClosed)
        onMenuClosed(std::move(next));
    else
        next();
}
