#pragma once

#include "ui/menubar/MenuCardOverviewModel.h"

#include <QWidget>

class MenuCardQuickActions;
class MenuCardSummary;
class QFrame;
class QLabel;
class SaylorenActivityBarStrip;
class SaylorenMenuPresentationState;
class SaylorenMenuProgressBar;
struct MenuCardServices;

// The card's first tab: the quick actions, today's words against the daily goal, the last seven days
// and the summary. Its figures are worked out again when the history changes and each time the tab is
// shown, so a menu opened after midnight starts a new day.
class MenuCardOverviewTab : public QWidget
{
    Q_OBJECT
public:
    MenuCardOverviewTab(
        MenuCardServices& services, SaylorenMenuPresentationState& presentation, QWidget* parent = nullptr);

    const MenuCardOverviewFigures& figures() const { return m_figures; }
    MenuCardQuickActions* quickActions() const { return m_quickActions; }
    QLabel* todayWordsLabel() const { return m_todayWords; }
    QLabel* savedLabel() const { return m_saved; }
    QLabel* todayCaptionLabel() const { return m_todayCaption; }
    SaylorenMenuProgressBar* progressBar() const { return m_progress; }
    SaylorenActivityBarStrip* activityStrip() const { return m_strip; }
    MenuCardSummary* summary() const { return m_summary; }

    // Reads every service again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The strip's caption names the shortcut as the recording mode in force uses it.
    void refreshShortcut();
    void refreshFigures();
    void refreshCaption();
    void refreshColours();

    MenuCardServices& m_services;
    SaylorenMenuPresentationState& m_presentation;
    MenuCardOverviewFigures m_figures;
    MenuCardQuickActions* m_quickActions;
    QLabel* m_todayWords;
    QLabel* m_saved;
    SaylorenMenuProgressBar* m_progress;
    QLabel* m_todayCaption;
    QFrame* m_divider;
    SaylorenActivityBarStrip* m_strip;
    MenuCardSummary* m_summary;
};
