#pragma once

#include "ui/overlays/WaveformModel.h"

#include <QWidget>

class AppState;
class AudioManager;

// The level bars of both overlays. Each level change repaints this strip alone, never the text or
// the card around it.
class CaptureWaveformView : public QWidget
{
    Q_OBJECT
public:
    CaptureWaveformView(WaveformStyle style, AudioManager& audio, AppState& appState, QWidget* parent = nullptr);

    const WaveformModel& model() const { return m_model; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WaveformModel m_model;
};
