#pragma once

#include "ui/overlays/WaveformModel.h"

#include <QList>
#include <QWidget>

class AppState;
class AudioManager;
class QVariantAnimation;

// The level bars of both overlays. Each level change repaints this strip alone, never the text or
// the card around it.
class CaptureWaveformView : public QWidget
{
    Q_OBJECT
public:
    // A new level slides every bar from the height it shows to its new one over this time, linearly.
    static constexpr int kLevelChangeMs = 80;

    CaptureWaveformView(WaveformStyle style, AudioManager& audio, AppState& appState, QWidget* parent = nullptr);

    const WaveformModel& model() const { return m_model; }
    QSize sizeHint() const override;
    // The height bar `index` is drawn at now: on its way from its old height while a level change
    // animates, the model's height otherwise.
    double shownBarHeight(int index) const;
    QVariantAnimation* levelAnimation() const { return m_levelAnimation; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animateFrom(QList<double> shown);

    WaveformModel m_model;
    QVariantAnimation* m_levelAnimation = nullptr;
    // The heights the running level animation starts from; empty when none runs.
    QList<double> m_from;
};
