#pragma once

#include "ui/onboarding/LiveDemoStepModel.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>

class AudioManager;
class Clock;
class ModelManager;
class NotificationCenter;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class TranscriptionEngine;

// The round record button: the brand gradient with a microphone, or red with a stop square and a
// ring that swells with the input level while a take runs.
class LiveDemoMicrophoneButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kDiameter = 72;
    // Room for the pulsing ring and the shadow.
    static constexpr int kMargin = 24;

    explicit LiveDemoMicrophoneButton(QWidget* parent = nullptr);

    void setRecording(bool recording);
    bool isRecording() const { return m_recording; }
    void setLevel(float level);
    QSize sizeHint() const override { return { kDiameter + 2 * kMargin, kDiameter + 2 * kMargin }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_recording = false;
    float m_level = 0.0f;
};

// The level display while no take runs: a row of still bars of random heights, drawn anew each time
// it is shown.
class LiveDemoStaticBars : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCount = 20;
    explicit LiveDemoStaticBars(QWidget* parent = nullptr);
    // Picks new heights, between 10 and 30 points.
    void reshuffle();
    const QList<int>& heights() const { return m_heights; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<int> m_heights;
};

// The onboarding's "Try Live Dictation" step: a microphone button records one take, whose words
// appear in the field below. "Continue" and "Skip for now" call `onNext`. Hiding the step ends a take
// it started.
class LiveDemoStep : public QWidget
{
    Q_OBJECT
public:
    LiveDemoStep(AudioManager& audio, TranscriptionEngine& transcription, ModelManager& models,
        NotificationCenter& notifications, Clock& clock, std::function<void()> onNext, QWidget* parent = nullptr);

    LiveDemoStepModel& model() { return m_model; }

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applySecondaryColours();

    AudioManager& m_audio;
    LiveDemoStepModel m_model;
    std::function<void()> m_onNext;
    QProgressBar* m_spinner = nullptr;
    QWidget* m_resultField = nullptr;
    QLabel* m_marker = nullptr;
    QLabel* m_resultText = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_message = nullptr;
    LiveDemoMicrophoneButton* m_recordButton = nullptr;
    QLabel* m_status = nullptr;
    QStackedWidget* m_levelDisplay = nullptr;
    QWidget* m_waveform = nullptr;
    LiveDemoStaticBars* m_bars = nullptr;
    QPushButton* m_continue = nullptr;
    QPushButton* m_skip = nullptr;
    QWidget* m_clearArea = nullptr;
};
