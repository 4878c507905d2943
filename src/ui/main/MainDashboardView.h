#pragma once

#include "app/delegate/NavigationTargets.h"
#include "ui/main/home/HomeContentView.h"

#include <QWidget>
#include <functional>
#include <optional>

class AppState;
class DetailView;
class ModelLoadingToast;
class ModelManager;
class NotificationCenter;
class QVariantAnimation;
class SidebarView;
class WhisperEngine;

// The main window's root view: the sidebar beside the page area, and while the Whisper engine loads
// a model a notice floating above the bottom edge. The page shown is `selectedView`; the sidebar
// changes it with a cross-fade, "NavigateDashboardToItem" at once.
class MainDashboardView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 240;
    // The notice's distance from the bottom edge.
    static constexpr int kToastBottomGap = 20;

    struct Dependencies
    {
        NotificationCenter& notifications;
        AppState& appState;
        // Absent before the services exist: no model line, no loading notice.
        ModelManager* modelManager = nullptr;
        WhisperEngine* whisperEngine = nullptr;
        // The session's start-or-stop, for the Quick Record button.
        std::function<void()> toggleDictation;
        QString appVersion;
        // What the home page reads; absent before the services exist.
        std::optional<HomeContentView::Dependencies> home;
    };

    explicit MainDashboardView(
        Dependencies dependencies, NavigationItem selectedView = NavigationItem::home, QWidget* parent = nullptr);
    ~MainDashboardView() override;

    NavigationItem selectedView() const { return m_selectedView; }
    void setSelectedView(NavigationItem item, bool animated);

    SidebarView* sidebar() const { return m_sidebar; }
    DetailView* detailView() const { return m_detail; }
    // Shown only while the engine loads (and while it moves out).
    ModelLoadingToast* toast() const { return m_toast; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void followEngine();
    void placeToast();
    void navigate(const QVariantMap& userInfo);

    Dependencies m_deps;
    NavigationItem m_selectedView;
    SidebarView* m_sidebar = nullptr;
    DetailView* m_detail = nullptr;
    ModelLoadingToast* m_toast = nullptr;
    // 0: out of sight below the edge; 1: in place.
    QVariantAnimation* m_toastMotion = nullptr;
    double m_toastPresence = 0.0;
};
