#pragma once

#include "ui/menubar/SaylorenMenuCardModel.h"

#include <QWidget>
#include <array>
#include <memory>

class ElidedLabel;
class QAbstractButton;
class QLabel;
class QPushButton;
class QToolButton;
struct MenuCardServices;

// The card at the top of the status menu: the tab header, the status block with the engine and the
// shortcut, the banners that ask for a permission, offer a learned correction or point at tasks to
// review, and below them the selected tab's content. It is as wide as the menu card is and exactly as
// tall as what it shows; when that height changes for a reason the menu cannot see (a banner or a
// history count), it asks its host to measure it again through the presentation state.
class SaylorenMenuCardView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 320;

    SaylorenMenuCardView(
        MenuCardServices& services, SaylorenMenuPresentationState& presentation, QWidget* parent = nullptr);
    ~SaylorenMenuCardView() override;

    // The card as the status menu shows it, with its overview, controls and recent tabs.
    static SaylorenMenuCardView* withTabs(
        MenuCardServices& services, SaylorenMenuPresentationState& presentation, QWidget* parent = nullptr);

    // Shows `content` under the banners while `tab` is selected. The card takes it over; a content
    // given for the tab before is deleted.
    void setTabContent(SaylorenMenuCardTab tab, QWidget* content);
    QWidget* tabContent(SaylorenMenuCardTab tab) const;

    // What the card shows now.
    const MenuCardStatus& status() const { return m_status; }
    const MenuCardBanners& banners() const { return m_banners; }

    // Reads every service again. The card follows their change signals on its own; the shortcut has
    // none, so the card also reads again each time it is shown.
    void refresh();

    // The banners' buttons.
    void grantPermission();
    void acceptSuggestion();
    void dismissSuggestion();
    void reviewCommitments();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Widgets;

    void refreshStatus();
    void refreshBanners();
    void refreshTabs();
    void applyFonts();
    void paintSymbols();
    // A count that sizes the card changed: ask to be measured again, once per change.
    void countsMayHaveChanged();
    MenuCardRemeasureWatch::Counts counts() const;

    MenuCardServices& m_services;
    SaylorenMenuPresentationState& m_presentation;
    std::unique_ptr<Widgets> m_widgets;
    MenuCardStatus m_status;
    MenuCardBanners m_banners;
    MenuCardRemeasureWatch m_remeasure;
};
