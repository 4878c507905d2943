#pragma once

#include "app/dictation/SessionPresenter.h"
#include "core/Clock.h"
#include "ui/menubar/MenuCardServices.h"
#include "ui/menubar/RootMenuModel.h"
#include "ui/menubar/SaylorenMenuPresentationState.h"
#include "ui/menubar/StatusIconPresentation.h"

#include <QImage>
#include <QPointer>

class ErrorLogger;
class QAction;
class NotificationManager;
class ParakeetEngine;
class QMenu;
class QMessageBox;
class RecordingOverlays;
class SaylorenMenuCardItem;
class StatusTrayIcon;
class WhisperEngine;

// The status icon and its menu. The icon follows the dictation state (animated while recording,
// processing or loading a model, with the download's progress while idle); any click on it pops the
// menu at the pointer: the card first, then a separator, then the items of the card's tab, rebuilt
// as the menu opens. It also shows what the coordinator presents: the recording alert, and the
// recording overlays through their controller.
class StatusBarController : public SessionPresenter
{
    Q_OBJECT
public:
    // 12 frames a second while the icon animates.
    static constexpr Clock::Milliseconds kAnimationIntervalMs = 1000 / 12;
    static constexpr double kAnimationPhaseStep = 0.45;
    static constexpr int kMenuMinimumWidth = 320;

    struct Dependencies
    {
        // What the menu and its card read and do; kept here for the card's views.
        MenuCardServices services;
        // Where a failed download chosen from the menu is logged and told.
        ErrorLogger& errorLog;
        NotificationManager& notices;
        // The engines whose model load the icon shows; none shows no progress.
        WhisperEngine* whisper = nullptr;
        ParakeetEngine* parakeet = nullptr;
        // The recording overlays the coordinator shows and hides; none shows nothing.
        RecordingOverlays* overlays = nullptr;
    };

    explicit StatusBarController(Dependencies dependencies, QObject* parent = nullptr);
    ~StatusBarController() override;

    void updateIcon(const RecordingState& state) override;
    void showMiniRecorder() override;
    void showRecordingIndicator() override;
    void hideRecordingOverlays() override;
    void showRecordingErrorAlert(const QString& message) override;

    // Puts `card` in the menu's first item, in place of the one there (which is deleted).
    void setCardWidget(QWidget* card);

    MenuCardServices& services() { return m_deps.services; }
    SaylorenMenuPresentationState& menuPresentation() { return m_menuPresentation; }
    StatusTrayIcon* trayIcon() const { return m_trayIcon; }
    QMenu* rootMenu() const { return m_menu; }
    SaylorenMenuCardItem* cardItem() const { return m_cardItem; }
    // What the icon shows now.
    const StatusIconPresentation& presentation() const { return m_presentation; }
    // The icon as last drawn (18 x 18 points at twice the pixel density).
    const QImage& iconImage() const { return m_iconImage; }
    bool isAnimating() const { return m_animation.isActive(); }
    double animationPhase() const { return m_animationPhase; }

    // Opens the menu with its top-left corner at `globalPosition`, unless it is open already.
    void popUpMenu(const QPoint& globalPosition);
    // Just before the menu shows: every check mark and figure is read again.
    void menuWillOpen();
    // Replaces the items below the card and its separator with those of the card's tab.
    void rebuildMenuItems();
    // Measures the card again and lets the menu lay it out anew.
    void resizeCard();
    // The values the menu's items are decided from, as the services hold them now.
    RootMenuModel::Inputs menuInputs() const;
    // The tasks of the task store that are still open.
    qsizetype openTaskCount() const;

    // Whether recording overlays may be shown on Qt platform `platformName`. Not on native Wayland,
    // where a client cannot keep a window above the others without taking the focus; the first
    // refusal says so in the log.
    static bool allowsOverlays(const QString& platformName);

    // Draws the icon for `state` into an image of 18 x 18 points.
    static QImage renderIcon(const MenuBarIconRenderer::VisualState& state, qreal devicePixelRatio = 2);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startIconAnimation();
    void stopIconAnimation();
    void advanceIconAnimation();
    void addEntries(QMenu* menu, const QList<MenuEntry>& entries);
    void perform(MenuCommand command, const QString& argument);
    void openDashboardPage(NavigationItem item);
    void openSettingsTab(SettingsTab tab);
    void toggleSetting(bool (AppSettings::*get)() const, void (AppSettings::*set)(bool));

    Dependencies m_deps;
    SaylorenMenuPresentationState m_menuPresentation;
    StatusTrayIcon* m_trayIcon = nullptr;
    QMenu* m_menu = nullptr;
    SaylorenMenuCardItem* m_cardItem = nullptr;
    StatusIconPresentation m_presentation;
    QImage m_iconImage;
    TimerHandle m_animation;
    // The one recording alert on screen; a later failure updates it rather than stacking another.
    QPointer<QMessageBox> m_recordingAlert;
    // The menu's tasks item while the overview tab shows it.
    QPointer<QAction> m_tasksAction;
    double m_animationPhase = 0;
};
