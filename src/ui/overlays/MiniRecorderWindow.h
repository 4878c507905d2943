#pragma once

#include "ui/overlays/MiniPanelGeometry.h"
#include "ui/overlays/MiniRecorderContentView.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QPropertyAnimation;
class RecorderScreenLock;

// The mini recorder panel: a floating card at the bottom centre of the take's display that never
// takes the focus from the application dictated into, grows upward with the transcript, and fades in
// and out with the take. The user can drag it; a new take puts it back in the centre.
class MiniRecorderWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPanelWidth = MiniPanelGeometry::kWidth;
    static constexpr int kMaxHeight = MiniPanelGeometry::kMaxHeight;
    static constexpr int kBaseHeight = MiniPanelGeometry::kBaseHeight;
    static constexpr int kFadeInMs = 300;
    static constexpr int kFadeOutMs = 200;
    static constexpr int kResizeMs = 120;

    struct Dependencies
    {
        MiniRecorderContentModel& model;
        AudioManager& audio;
        AppState& appState;
        Clock& clock;
        RecorderScreenLock& screenLock;
        // Whether fades can be seen; without them the panel is shown and hidden at once.
        std::function<bool()> fades;
    };

    explicit MiniRecorderWindow(Dependencies dependencies, QWidget* parent = nullptr);

    // Places the panel on the take's display at its base height, grown again for a transcript it
    // still shows, and fades it in; a fade-out still running is stopped, so the new take keeps its
    // panel.
    void show();
    // Fades the panel out, then takes it off the screen.
    void hide();
    // Resizes to `wanted` (kept within the base and maximum heights) with the bottom edge in place.
    void updateHeight(double wanted);

    // The panel's bottom edge, in Qt's global coordinates (the first row below the panel).
    int anchorY() const { return m_anchorY; }
    MiniRecorderContentView* content() const { return m_content; }
    bool isFadingOut() const;

signals:
    void recordButtonClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Dependencies m_deps;
    MiniRecorderContentView* m_content = nullptr;
    QPropertyAnimation* m_fade = nullptr;
    QPropertyAnimation* m_resize = nullptr;
    int m_anchorY = 0;
    // Counts shows, so that the end of a fade-out started before the latest show leaves it alone.
    quint64 m_generation = 0;
    std::optional<QPoint> m_dragOffset;
};
