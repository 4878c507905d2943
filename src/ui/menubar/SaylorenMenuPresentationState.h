#pragma once

#include "core/Clock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The card's three tabs, in their order. The raw values are the tabs' titles.
enum class SaylorenMenuCardTab
{
    overview,
    controls,
    recent,
};

namespace SaylorenMenuCardTabs {
const QList<SaylorenMenuCardTab>& all();
QString rawValue(SaylorenMenuCardTab tab);
} // namespace SaylorenMenuCardTabs

// What the status menu's card shares with the controller that hosts it: the chosen tab and the short
// lived interaction state that outlives the menu closing, plus the three ways the card asks the
// controller to measure it again, rebuild the menu's items or close the menu.
class SaylorenMenuPresentationState : public QObject
{
    Q_OBJECT
public:
    // How long a copy button shows that it copied.
    static constexpr Clock::Milliseconds kCopiedMarkMs = 1300;
    // The copy-last-transcript button's identifier.
    static inline const QString kLastTranscriptID = QStringLiteral("last");

    explicit SaylorenMenuPresentationState(Clock& clock, QObject* parent = nullptr);

    SaylorenMenuCardTab selectedTab() const { return m_selectedTab; }
    const std::optional<QString>& copiedID() const { return m_copiedID; }
    const std::optional<QString>& hoveredDayID() const { return m_hoveredDayID; }
    const QString& recentSearchText() const { return m_recentSearchText; }

    // Another tab: the menu's items and then the card's height follow on a later turn of the event
    // loop. The tab already shown changes nothing.
    void selectTab(SaylorenMenuCardTab tab);
    // A copy button was pressed: `id` shows as copied until 1.3 s after its last press.
    void markCopied(const QString& id);
    void setHoveredDayID(std::optional<QString> id);
    void setRecentSearchText(const QString& text);

    // Set by the controller; each does nothing while unset.
    std::function<void()> onLayoutInvalidated;
    std::function<void()> onDismissMenu;
    std::function<void()> onTabChanged;
    // Set by the controller: runs the work it is given once the closed menu has let go of the
    // keyboard. While unset the work runs at once, as there is no menu to wait for.
    std::function<void(std::function<void()>)> onMenuClosed;

    void invalidateLayout() const;
    void dismissMenu() const;
    // Closes the menu, then runs `next` once the window that had the keyboard before the menu opened
    // has it back: what `next` starts then reaches that window, not the menu.
    void dismissMenuThen(std::function<void()> next) const;

signals:
    void selectedTabChanged();
    void copiedIDChanged();
    void hoveredDayIDChanged();
    void recentSearchTextChanged();

private:
    Clock& m_clock;
    SaylorenMenuCardTab m_selectedTab = SaylorenMenuCardTab::overview;
    std::optional<QString> m_copiedID;
    std::optional<QString> m_hoveredDayID;
    QString m_recentSearchText;
};
