#pragma once

#include "core/AIModel.h"
#include "core/Clock.h"
#include "services/audio/AudioManager.h"
#include "services/recognition/TranscriptionEngine.h"

#include <QObject>
#include <QString>

class ModelManager;
class NotificationCenter;

// The onboarding's try-it step: one take recorded straight on the audio manager (not through a
// dictation session), transcribed once, its words shown. The step only shows the text; it never
// inserts or stores it. The model keeps track of its own take, so leaving the step can end it.
class LiveDemoStepModel : public QObject
{
    Q_OBJECT
public:
    // A take nobody stops ends by itself after this long.
    static constexpr Clock::Milliseconds autoStopMs = 15'000;

    LiveDemoStepModel(AudioManager& audio, TranscriptionEngine& transcription, ModelManager& models,
        NotificationCenter& notifications, Clock& clock, QObject* parent = nullptr);
    // Ends a take this step started, dropping its audio, so the microphone is free for dictation.
    ~LiveDemoStepModel() override;

    // The microphone button: stops a running take, else starts one. Ignored while transcribing.
    void toggleRecording();
    // The step goes off screen: the pending auto-stop is cancelled and a running take of this step is
    // ended without transcribing it.
    void leave();

    bool isRecording() const { return m_isRecording; }
    bool isProcessing() const { return m_isProcessing; }
    QString transcriptionText() const { return m_transcriptionText; }
    QString transcriptionCaption() const { return m_transcriptionCaption; }

    // The line under the microphone button.
    QString statusText() const;
    // The result field's text, with its placeholder while nothing was transcribed.
    QString transcriptDisplayText() const;
    bool isRecordButtonEnabled() const { return !m_isProcessing; }
    // "Continue" once an outcome is shown, never while a take runs (leaving would keep the microphone).
    bool showsContinue() const;
    // "Skip for now" while nothing is shown yet or a transcription runs; hidden during a take.
    bool showsSkip() const;

    // The model named and used for the audio format when no model is chosen yet.
    static AIModel fallbackModel();
    static AudioManager::AudioEngine audioEngineFor(const AIModel& model);

    static inline const QString initialCaption = QStringLiteral("Press record and say something.");
    static inline const QString recordingCaption = QStringLiteral("Recording… speak now.");
    static inline const QString noAudioText = QStringLiteral("No audio was captured");

signals:
    // Any shown value changed.
    void changed();

private:
    void startDemoRecording();
    void stopAndTranscribe();
    void handleAutoStop();
    void transcribe(const QByteArray& audio, const AIModel& model);
    void handleTranscriptionResult(
        const Expected<QString, TranscriptionEngine::TranscriptionError>& result, const AIModel& model);
    void handleSpeechAuthorization(bool granted, const QByteArray& audio, const AIModel& model);
    void handleTranscriptNotice(const QVariantMap& userInfo);
    void cancelAutoStop();

    AudioManager& m_audio;
    TranscriptionEngine& m_transcription;
    ModelManager& m_models;
    Clock& m_clock;
    TimerHandle m_autoStop;
    bool m_isRecording = false;
    bool m_isProcessing = false;
    QString m_transcriptionText;
    QString m_transcriptionCaption = initialCaption;
};
