#pragma once

#include "app/dictation/SessionPresenter.h"
#include "core/Clock.h"
#include "ui/menubar/StatusIconPresentation.h"

#include <QImage>
#include <QPointer>
#include <functional>

class AppState;
class QAction;
class QMenu;
class QMessageBox;
class RecordingOverlays;
class StatusTrayIcon;

// The status icon and its small menu. The icon follows the dictation state (animated while
// recording, processing or loading a model); a left click runs the main action. It also shows what
// the coordinator presents: the recording alert, and the recording overlays through their controller.
class StatusBarController : public SessionPresenter
{
    Q_OBJECT
public:
    // 12 frames a second while the icon animates.
    static constexpr Clock::Milliseconds kAnimationIntervalMs = 1000 / 12;
    static constexpr double kAnimationPhaseStep = 0.45;

    struct Dependencies
    {
        AppState& appState;
        Clock& clock;
        std::function<void()> checkForUpdates;
        std::function<void()> quit;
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

    StatusTrayIcon* trayIcon() const { return m_trayIcon; }
    QMenu* contextMenu() const { return m_menu; }
    const StatusIconPresentation& presentation() const { return m_presentation; }
    // The icon as last drawn (18 x 18 points at twice the pixel density).
    const QImage& iconImage() const { return m_iconImage; }
    bool isAnimating() const { return m_animation.isActive(); }
    double animationPhase() const { return m_animationPhase; }

    // Whether recording overlays may be shown on Qt platform `platformName`. Not on native Wayland,
    // where a client cannot keep a window above the others without taking the focus; the first
    // refusal says so in the log.
    static bool allowsOverlays(const QString& platformName);

    // Draws the icon for `state` into an image of 18 x 18 points.
    static QImage renderIcon(const MenuBarIconRenderer::VisualState& state, qreal devicePixelRatio = 2);

signals:
    // A left click on the icon: toggle dictation.
    void mainActionRequested();

private:
    void startIconAnimation();
    void stopIconAnimation();
    void advanceIconAnimation();
    void openSettings();

    Dependencies m_deps;
    StatusTrayIcon* m_trayIcon = nullptr;
    QMenu* m_menu = nullptr;
    StatusIconPresentation m_presentation;
    QImage m_iconImage;
    TimerHandle m_animation;
    // The one recording alert on screen; a later failure updates it rather than stacking another.
    QPointer<QMessageBox> m_recordingAlert;
    double m_animationPhase = 0;
};
