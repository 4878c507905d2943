/*
 * Declares an engine that recognizes speech live and from recordings, with its services passed in
 * as functions. The public methods work on the main thread's state, except appendAudioBuffer,
 * which only queues a job. That job reads the feed fields under m_feedMutex, while the other
 * fields stay out of its reach. A live take moves from listening to waiting for its last result
 * and then to idle, and m_isTranscribing, m_stopCompletionFired and m_liveCompletion together
 * record where it stands.
 */
#pragma once

#include "core/AIModel.h"
#include "core/Clock.h"
#include "platform/SystemSpeechRecognizer.h"
#include "services/recognition/TranscriptionEngine.h"
#include "services/recognition/TranscriptionRouter.h"

#include <QMap>
#include <QMutex>
#include <QStringList>
#include <memory>
#include <optional>

class AppSettings;
class DeepgramTranscriptionService;
class GroqTranscriptionService;
class ModelManager;
class ParakeetEngine;
class SerialQueue;
class WhisperEngine;

// The System Speech recognizer (PocketSphinx), live and from a file. A finished recording of another
// model is handed to its router.
class SystemTranscriptionEngine final : public TranscriptionEngine
{
    Q_OBJECT
public:
    // A function instead of a pointer, so the service is looked up when it is needed and not when
    // the engine is built.
    template <typename T> using ServiceProvider = std::function<T*()>;

    // The recognizer factory and the clock have working defaults here; the other members start
    // empty and are filled by defaultDependencies or by the caller.
    struct Dependencies
    {
        std::function<std::unique_ptr<SystemSpeechRecognizer>(const QString& locale)> makeRecognizer
            = &SystemSpeechRecognizer::create;
        std::function<Clock&()> clock = &Clock::shared;
        std::function<AppSettings&()> settings;
        ServiceProvider<ModelManager> modelManager;
        ServiceProvider<WhisperEngine> whisperEngine;
        ServiceProvider<ParakeetEngine> parakeetEngine;
        ServiceProvider<GroqTranscriptionService> groqService;
        ServiceProvider<DeepgramTranscriptionService> deepgramService;
        // The spoken self-correction step applied to every finished text; none leaves texts as they are.
        std::function<QString(const QString&)> spokenSelfCorrections;
        // The private folder of the temporary recording of file recognition.
        std::function<QString()> temporaryDirectory;
    };

    static Dependencies defaultDependencies();

    explicit SystemTranscriptionEngine(Dependencies dependencies = defaultDependencies(), QObject* parent = nullptr);
    ~SystemTranscriptionEngine() override;

    bool isAvailable() const { return m_isAvailable; }
    bool isProcessing() const { return m_isProcessing; }
    QString currentText() const { return m_currentText; }
    QString currentLanguage() const { return m_currentLanguage; }
    // Re-creates the recognizer for the locale.
    void setCurrentLanguage(const QString& locale);

    void checkPermission();
    bool isPermissionGranted() const override { return m_isPermissionGranted; }
    void requestPermission(std::function<void(bool granted)> completion) override;

    void startLiveTranscription(const AudioFormat& format, TextCompletion completion) override;
    void appendAudioBuffer(const AudioBuffer& buffer) override;
    void stopLiveTranscription() override;
    void cancelTranscription() override;

    void transcribe(const QByteArray& audio, TextCompletion completion) override;
    void transcribeWithWhisper(const QByteArray& audio, const QString& modelId, TextCompletion completion) override;
    void transcribeWithAppleSpeech(const QByteArray& audio, TextCompletion completion);

signals:
    void isAvailableChanged(bool available);
    void isProcessingChanged(bool processing);
    void currentTextChanged(const QString& text);

private:
    void setupSpeechRecognizer();
    void startRecognitionSession();
    void finalizeLiveTranscription(const QString& reason);
    void handleSessionResult(quint64 generation, Expected<SystemSpeechRecognizer::Result> result);
    void clearLiveState();
    void setProcessing(bool processing);
    void setCurrentText(const QString& text);
    void setFeed(std::optional<AudioFormat> format, std::shared_ptr<SystemSpeechRecognizer::LiveTask> task);
    QString corrected(const QString& text) const;
    TranscriptionRouter::Dependencies routerDependencies();

    Dependencies m_deps;
    // Must stay below m_deps: members are built in this order, and the router's dependencies are
    // copied from m_deps.
    TranscriptionRouter m_router;
    std::unique_ptr<SystemSpeechRecognizer> m_speechRecognizer;
    // The running session's task. It is shared with m_feedTask, so a buffer job can finish with it
    // after it has been replaced here.
    std::shared_ptr<SystemSpeechRecognizer::LiveTask> m_recognitionTask;
    bool m_isAvailable = false;
    bool m_isPermissionGranted = false;
    bool m_isProcessing = false;
    QString m_currentText;
    QString m_currentLanguage = QStringLiteral("en-US");
    // True while the user speaks, from an accepted start to the stop, a cancel or a lasting error.
    // m_isProcessing stays true longer, until the last text is delivered.
    bool m_isTranscribing = false;
    // Set once a take's completion has been used or given up, which keeps the deadline and late
    // results from ending it again.
    bool m_stopCompletionFired = false;
    // Texts of the finished sessions in spoken order; m_currentSessionText holds the latest
    // hypothesis of the running one, and a text belongs to only one of the two.
    QStringList m_accumulatedTranscriptions;
    QString m_currentSessionText;
    // The main thread's copy of the format, needed to open further sessions. m_feedFormat is the
    // copy the queue reads.
    std::optional<AudioFormat> m_liveInputFormat;
    TextCompletion m_liveCompletion;
    int m_sessionRestartCount = 0;
    // Results of a task that is no longer the running one are dropped.
    quint64 m_sessionGeneration = 0;
    TimerHandle m_finalizeTimer;

    // Shared with the audio processing queue.
    QMutex m_feedMutex;
    // Without a value the feed is closed and buffers are ignored.
    std::optional<AudioFormat> m_feedFormat;
    std::shared_ptr<SystemSpeechRecognizer::LiveTask> m_feedTask;
    quint64 m_bufferCount = 0;
    quint64 m_totalFrames = 0;
    quint64 m_lastSessionFrameCount = 0;
    // Declared below the mutex and the feed, so it is destroyed before them.
    std::unique_ptr<SerialQueue> m_audioProcessingQueue;

    // Running file recognitions, each with its private recording.
    struct FileRecognition
    {
        std::shared_ptr<SystemSpeechRecognizer::Task> task;
        QString path;
    };
    // Keyed by the number from m_nextFileRecognition, so several files can be recognized at once
    // and each callback removes only its own entry.
    QMap<quint64, FileRecognition> m_fileRecognitions;
    quint64 m_nextFileRecognition = 0;
};
