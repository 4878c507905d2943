#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class AppState;
class AudioManager;
class Clock;
class MiniRecorderContentModel;
class MiniRecorderWindow;
class NotificationCenter;
class RecorderScreenLock;
class RecordingIndicatorWindow;

// The recording overlays of the session: the mini recorder panel and the slim indicator, both made on
// the first show or hide and then kept, and the display lock they share during a take.
class RecordingOverlays : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        AppState& appState;
        NotificationCenter& notifications;
        Clock& clock;
        RecorderScreenLock& screenLock;
        // The capture, looked up when the windows are made: the overlays exist before it does.
        std::function<AudioManager*()> audio;
        // What the overlays' buttons do: stop the take (or start or reset one).
        std::function<void()> toggleDictation;
        // Whether the desktop shows window fades (a compositing manager runs).
        std::function<bool()> fades;
    };

    explicit RecordingOverlays(Dependencies dependencies, QObject* parent = nullptr);
    ~RecordingOverlays() override;

    // Whether overlays may be shown on Qt platform `platformName`. Not on native Wayland, where a
    // client cannot keep a window above the others without taking the focus; the first refusal says
    // so in the log.
    static bool allowsOverlays(const QString& platformName);

    void showMiniRecorder();
    void showRecordingIndicator();
    // Releases the display lock first, so the next take follows the pointer; then takes the indicator
    // off at once and fades the panel out.
    void hideRecordingOverlays();

    // None until the first show or hide.
    MiniRecorderWindow* miniRecorder() const { return m_miniRecorder.get(); }
    RecordingIndicatorWindow* indicator() const { return m_indicator.get(); }
    MiniRecorderContentModel* contentModel() const { return m_contentModel; }

private:
    // False when the capture is not there yet, so no window can follow it.
    bool makeWindows();

    Dependencies m_deps;
    MiniRecorderContentModel* m_contentModel = nullptr;
    // Top-level windows have no parent to own them.
    std::unique_ptr<MiniRecorderWindow> m_miniRecorder;
    std::unique_ptr<RecordingIndicatorWindow> m_indicator;
    bool m_captureGone = false;
};
