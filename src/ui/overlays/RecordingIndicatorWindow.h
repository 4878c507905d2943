#pragma once

#include "core/Clock.h"

#include <QAbstractButton>
#include <QWidget>

class AppState;
class AudioManager;
class CaptureWaveformView;
class QLabel;
class RecorderScreenLock;

// The slim recording indicator: a capsule near the bottom centre of the take's display with a status
// dot, the elapsed time, level bars and a stop button. It never takes the focus and has no fade.
class RecordingIndicatorWindow : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        AudioManager& audio;
        AppState& appState;
        RecorderScreenLock& screenLock;
    };

    explicit RecordingIndicatorWindow(Dependencies dependencies, QWidget* parent = nullptr);

    // Centres the capsule on the take's display, keeping its size, and shows it at full opacity.
    void show();

    QLabel* statusLabel() const { return m_status; }
    QAbstractButton* stopButton() const { return m_button; }
    CaptureWaveformView* waveform() const { return m_waveform; }
    bool showsRedDot() const { return m_redDot; }

signals:
    void stopButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showState();

    Dependencies m_deps;
    QWidget* m_dot = nullptr;
    QLabel* m_status = nullptr;
    CaptureWaveformView* m_waveform = nullptr;
    QAbstractButton* m_button = nullptr;
    bool m_redDot = false;
};
