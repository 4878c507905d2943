#pragma once

#include "core/Clock.h"
#include "ui/overlays/MiniRecorderContentModel.h"

#include <QAbstractButton>
#include <QWidget>

class AppState;
class AudioManager;
class CaptureWaveformView;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QVariantAnimation;
class TranscriptText;

// The record button of the mini recorder: a tinted circle with the state's symbol, or a spinner while
// the take is processed.
class RecordButton : public QAbstractButton
{
    Q_OBJECT
public:
    RecordButton(Clock& clock, QWidget* parent = nullptr);
    void setFace(const MiniRecorderContentModel::RecordButton& face);
    const MiniRecorderContentModel::RecordButton& face() const { return m_face; }
    QSize sizeHint() const override { return { 32, 32 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Clock& m_clock;
    MiniRecorderContentModel::RecordButton m_face;
    TimerHandle m_spin;
    int m_spinStep = 0;
};

// The mini recorder's card: the live transcript above, then the level bars, the elapsed time and the
// record button. It measures its transcript and asks the panel for the height it needs.
class MiniRecorderContentView : public QWidget
{
    Q_OBJECT
public:
    // The transcript follows its newest words with a short ease-out rather than a jump.
    static constexpr int kFollowTextMs = 100;
    // The transcript cleared a while after the take fades away over the desktop's usual ease-in-out.
    static constexpr int kClearFadeMs = 350;

    struct Dependencies
    {
        MiniRecorderContentModel& model;
        AudioManager& audio;
        AppState& appState;
        Clock& clock;
    };

    explicit MiniRecorderContentView(Dependencies dependencies, QWidget* parent = nullptr);

    TranscriptText* transcriptText() const { return m_text; }
    QLabel* elapsedLabel() const { return m_elapsed; }
    QScrollArea* transcriptArea() const { return m_transcript; }
    CaptureWaveformView* waveform() const { return m_waveform; }
    RecordButton* recordButton() const { return m_button; }
    QPropertyAnimation* followAnimation() const { return m_follow; }
    QVariantAnimation* clearFade() const { return m_clearFade; }
    // How opaque the transcript is drawn: below 1 only while the cleared text fades.
    double transcriptOpacity() const;

signals:
    // The panel height the content wants.
    void heightRequested(double height);
    void recordButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void followTexts(MiniRecorderContentModel::TextChange change);
    void showTexts();
    void scrollToBottom();
    void fadeOutTranscript();
    void stopClearFade();
    void showState();
    void showElapsed();
    double measureTranscript() const;

    Dependencies m_deps;
    QScrollArea* m_transcript = nullptr;
    QWidget* m_transcriptBlock = nullptr;
    TranscriptText* m_text = nullptr;
    QWidget* m_divider = nullptr;
    CaptureWaveformView* m_waveform = nullptr;
    QLabel* m_elapsed = nullptr;
    RecordButton* m_button = nullptr;
    QPropertyAnimation* m_follow = nullptr;
    QVariantAnimation* m_clearFade = nullptr;
    // Set on the transcript and its divider only while they fade, so ordinary painting stays direct.
    QGraphicsOpacityEffect* m_transcriptFade = nullptr;
    QGraphicsOpacityEffect* m_dividerFade = nullptr;
    bool m_shownOnce = false;
};
