#pragma once

#include "app/DictationDelivery.h"
#include "app/HotkeyGestures.h"
#include "core/AIModel.h"
#include "core/Clock.h"
#include "core/EnhancementModel.h"
#include "core/RecordingSession.h"
#include "core/RecordingState.h"
#include "core/TranscriptionProcessingMetadata.h"
#include "services/audio/AudioManager.h"
#include "services/audio/SoundManager.h"
#include "services/audio/SystemAudioManager.h"
#include "services/audio/VADManager.h"
#include "services/enhancement/AIEnhancementEngine.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/models/ModelManager.h"
#include "services/permissions/PermissionsManager.h"
#include "services/recognition/ParaformerEngine.h"
#include "services/recognition/ParakeetEngine.h"
#include "services/recognition/SenseVoiceEngine.h"
#include "services/recognition/TranscriptionEngine.h"
#include "services/recognition/WhisperEngine.h"
#include "services/records/AnalyticsManager.h"
#include "services/records/AudioCleanupManager.h"
#include "services/records/PerformanceMonitor.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/records/UsageMeter.h"
#include "services/text/TextInsertionManager.h"

// Results and finalization
#include "core/FinalizedTranscription.h"
#include "services/memory/CommitmentMemoryManager.h"
#include "services/memory/SaylorenMemoryManager.h"
#include "services/records/TranscriptionStats.h"
#include "services/text/AutoSendService.h"
#include "services/text/CorrectionLearner.h"
#include "services/text/DictionaryManager.h"
#include "services/text/FillerWordManager.h"
#include "services/text/ScreenContextManager.h"
#include "services/text/TranscriptCleaner.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AppSettings;
class AppState;
class ErrorLogger;
class NotificationCenter;
class NotificationManager;
class PowerModeManager;
class SessionPresenter;
class SystemPermissions;
class SystemWakeObserver;
class UserDefaults;
class Workspace;

// The session coordinator: drives every dictation from the hotkey to the inserted text and keeps
// the running record of it. One instance lives on the main thread for the life of the process.
class AppCoordinator : public QObject
{
    Q_OBJECT
public:
    // Gives the service when it exists; asked again until it does.
    template <typename T> using ServiceProvider = std::function<T*()>;

    // Everything the coordinator works with. shared() fills it with the process-wide instances;
    // tests pass fakes.
    struct Dependencies
    {
        AppState& appState;
        AppSettings& settings;
        NotificationManager& notificationManager;
        ErrorLogger& errorLogger;
        UserDefaults& defaults;
        Clock& clock;
        NotificationCenter& notificationCenter;
        // Tells whether the user was ever asked for the microphone.
        SystemPermissions& systemPermissions;
        SystemWakeObserver& wakeObserver;
        // Held from construction on.
        ModelManager* modelManager = nullptr;
        AnalyticsManager* analyticsManager = nullptr;
        // Looked up on first use; by default the process-wide instance.
        ServiceProvider<PermissionsManager> permissionsManager = [] { return &PermissionsManager::shared(); };
        ServiceProvider<ShortcutManager> shortcutManager = [] { return &ShortcutManager::shared(); };
        ServiceProvider<AudioManager> audioManager = &AudioManager::shared;
        ServiceProvider<VADManager> vadManager = &VADManager::shared;
        ServiceProvider<SoundManager> soundManager = &SoundManager::shared;
        ServiceProvider<SystemAudioManager> systemAudioManager = &SystemAudioManager::shared;
        ServiceProvider<TranscriptionEngine> transcriptionEngine = &TranscriptionEngine::shared;
        ServiceProvider<WhisperEngine> whisperEngine = &WhisperEngine::shared;
        ServiceProvider<ParakeetEngine> parakeetEngine = &ParakeetEngine::shared;
        ServiceProvider<SenseVoiceEngine> senseVoiceEngine = &SenseVoiceEngine::shared;
        ServiceProvider<ParaformerEngine> paraformerEngine = &ParaformerEngine::shared;
        ServiceProvider<TextInsertionManager> textInsertionManager = &TextInsertionManager::shared;
        ServiceProvider<AIEnhancementEngine> enhancementEngine = &AIEnhancementEngine::shared;
        ServiceProvider<TranscriptionHistoryManager> historyManager = &TranscriptionHistoryManager::shared;
        ServiceProvider<AudioCleanupManager> audioCleanupManager = &AudioCleanupManager::shared;
        ServiceProvider<PerformanceMonitor> performanceMonitor = &PerformanceMonitor::shared;
        ServiceProvider<UsageMeter> usageMeter = &UsageMeter::shared;
    };

    // The dependencies of the process: the shared instances and the registered service implementations.
    // The model manager and the statistics are taken as registered at this moment, so the composition
    // root registers them before the first call of shared().
    static Dependencies sharedDependencies();
    static AppCoordinator& shared();

    explicit AppCoordinator(Dependencies dependencies, QObject* parent = nullptr);
    ~AppCoordinator() override;

    // The ui's presenter; held weakly. Without one, icon redraws, overlays and alerts are skipped.
    void setPresenter(SessionPresenter* presenter);
    SessionPresenter* presenter() const { return m_presenter; }

    // Services created on first use.
    AudioManager* audioManager();
    PermissionsManager* permissionsManager();
    ShortcutManager* shortcutManager();
    TranscriptionEngine* transcriptionEngine();
    WhisperEngine* whisperEngine();
    TextInsertionManager* textInsertionManager();

    // Start-up once onboarding is complete.
    void initializeManagers();
    // Loads the current model into its engine in the background when that is useful.
    void preloadDefaultModel();
    // Mirrors the microphone and accessibility flags of the permissions manager into the run state.
    void refreshPermissionState();
    // Preloads again 3 s after the machine woke from sleep.
    void handleSystemWake();

    // The current model is a Whisper model whose files are usable.
    bool useWhisper() const;
    // The engine of the running take, or the one a take started now would use.
    RecordingEngineKind currentEngineKind() const;

    // Both return at once and do their work on the next turn of the event loop.
    void showRecordingWindow();
    void hideRecordingWindow();

    // The status line while a take with `model` records.
    static QString recordingStatusText(const AIModel& model);

    // Phase marks of the dictation in progress.
    void resetProcessingMetadata(const std::optional<AIModel>& model = std::nullopt);
    void beginRecordingPhase(const AIModel& model);
    void beginTranscriptionPhase(
        const std::optional<QString>& provider, const std::optional<QString>& model, const QString& status);
    void endTranscriptionPhase();
    void beginEnhancementPhase(EnhancementModel model);
    void endEnhancementPhase();

    // The metadata to store with the history item; the running record is left as it is.
    TranscriptionProcessingMetadata buildHistoryMetadata(std::optional<qint64> audioByteCount, double duration) const;
    // Sets the insertion latency and the total latency, measured from the current take's start.
    void recordInsertionLatency(TranscriptionProcessingMetadata& metadata, double latency) const;
    // The same, measured from a recording start captured earlier (absent: the latencies add up).
    void recordInsertionLatency(TranscriptionProcessingMetadata& metadata, double latency,
        const std::optional<QDateTime>& recordingStartedAt) const;

    // The common end of a failed transcription: error state for 2 s, then idle.
    void handleTranscriptionFailure(const QString& message);
    // Logs a recording that failed to start and shows the "Recording Error" alert.
    void reportRecordingStartFailure(const QString& message);
    void showRecordingErrorAlert(const QString& message);

    // Stored state of the dictation in progress.
    const std::optional<RecordingSession>& activeRecordingSession() const { return m_activeRecordingSession; }
    void setActiveRecordingSession(const std::optional<RecordingSession>& session);
    const TranscriptionProcessingMetadata& currentProcessingMetadata() const { return m_currentProcessingMetadata; }
    TranscriptionProcessingMetadata& currentProcessingMetadata() { return m_currentProcessingMetadata; }
    std::optional<QDateTime> recordingStartedAt() const { return m_recordingStartedAt; }
    std::optional<QDateTime> transcriptionPhaseStartedAt() const { return m_transcriptionPhaseStartedAt; }
    std::optional<QDateTime> enhancementPhaseStartedAt() const { return m_enhancementPhaseStartedAt; }

    bool didMuteSystemOutput = false;
    std::optional<QByteArray> lastRecordedAudioData;
    bool suppressNextNoSpeechNotice = false;
    QString cloudLiveCommittedText;

    // Hotkey gestures
    const HotkeyGestures& gestures() const { return m_gestures; }
    // Connects the global shortcut's press and release to the gesture handlers.
    void setupKeyboardShortcut();
    void handleShortcutPressed();
    void handleShortcutReleased();
    // Stops a recording take without its stop sound or "No Speech Detected" notice.
    void stopQuietly();
    // Ends the first press's take quietly and brings the application's main window forward.
    void handleDoublePress();
    // Activates the application and brings its first visible window forward; the composition root
    // sets it, and without it a double press only ends the take.
    std::function<void()> bringMainWindowForward;

    // Dictation start and stop
    // Acts by the run state: starts when idle, stops when recording, resets a stuck take.
    void toggleDictation();
    // Starts a take; does nothing unless the session is idle.
    void startDictation();
    bool canStartDictation();
    void handleWhisperModelLoaded(
        Expected<void, WhisperEngine::WhisperError> outcome, const QDateTime& loadStartedAt, const AIModel& model);
    void prepareLocalBatchModel(const AIModel& model);
    void handleLocalBatchModelPrepared(Expected<void> outcome, const AIModel& model);
    void beginRecording();
    void stopAtMaximumDuration();
    // Stops a recording take and sees that its transcript arrives; does nothing unless recording.
    void stopDictation();
    // `takeId` ties the transcript to the take that is being stopped.
    static QCoro::Task<> transcribeLocalBatch(QString backend, QByteArray audio, QList<float> samples,
        QPointer<AppCoordinator> coordinator, std::optional<QUuid> takeId);
    void handleFallbackWhisperResult(
        const Expected<QString, TranscriptionEngine::TranscriptionError>& outcome, const std::optional<QUuid>& takeId);
    // The safety timer of the take `sessionId`; acts only while that take is still the one processing.
    void handleProcessingTimeout(double timeout, const std::optional<QUuid>& sessionId);
    // How long context capture and enhancement together may take before the cleaned text is
    // delivered without enhancement.
    static constexpr Clock::Milliseconds enhancementDeadline = 30000;
    // Seconds the safety timer gives a take of `duration` seconds to produce its transcript.
    static double processingTimeout(double duration);

    // Results and finalization ---------------------------------------------------------------------

    // The services the result pipeline and the finalize step use; by default the process-wide ones.
    struct ResultServices
    {
        ServiceProvider<DictionaryManager> dictionaryManager = &DictionaryManager::shared;
        ServiceProvider<FillerWordManager> fillerWordManager = &FillerWordManager::shared;
        ServiceProvider<ScreenContextManager> screenContextManager = &ScreenContextManager::shared;
        ServiceProvider<CorrectionLearner> correctionLearner = &CorrectionLearner::shared;
        ServiceProvider<AutoSendService> autoSendService = &AutoSendService::shared;
        ServiceProvider<TranscriptionStats> transcriptionStats = &TranscriptionStats::shared;
        ServiceProvider<SaylorenMemoryManager> memoryManager = &SaylorenMemoryManager::shared;
        ServiceProvider<CommitmentMemoryManager> commitmentManager = &CommitmentMemoryManager::shared;
        ServiceProvider<PowerModeManager> powerModeManager;
        ServiceProvider<Workspace> workspace;
        // Starts the power mode's hook command with the transcript; by default CustomCommandRunner.
        std::function<void(const QString& command, const QString& transcript)> startHook;
    };
    static ResultServices sharedResultServices();
    void setResultServices(ResultServices services);

    // Entry points of the engines. `takeId`, when the caller knows it, ties the result to its take:
    // a result for any other take than the active one is dropped.
    void handleWhisperResult(Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError> result,
        std::optional<QUuid> takeId = std::nullopt);
    void handleAppleSpeechResult(
        Expected<QString, TranscriptionEngine::TranscriptionError> result, std::optional<QUuid> takeId = std::nullopt);
    // Guards, cleaning, typed-ahead prologue, trigger words and enhancement, then the finalize step.
    // The first result of a take is taken; any later one for the same take is dropped.
    void processAndInsertText(
        FinalizedTranscription transcription, double duration, std::optional<QUuid> takeId = std::nullopt);

    // Hands the final text with the take's record to the delivery and returns the session to idle.
    // `rawTranscriptionText` is the cleaned text before enhancement; `transcription` the engine's.
    void finalizeTranscription(const QString& outputText, const QString& rawTranscriptionText,
        const FinalizedTranscription& transcription, double duration);

    // Vocabulary, filler removal and the trailing space, then the power mode's hook with the result.
    QString cleanTranscript(const QString& text);
    // The same cleaning without the hook, for a partial text such as the typed-ahead prefix.
    QString cleanTranscriptWithoutHook(const QString& text);
    // The cleaning steps the settings switch on; the trailing space only when `appendSpace` is set.
    TranscriptCleaner::Steps cleaningSteps(bool appendSpace) const;
    void runPostTranscriptionHook(const QString& cleanedText);

private:
    template <typename T> static T* resolveService(const ServiceProvider<T>& provider)
    {
        return provider ? provider() : nullptr;
    }
    // The active take's id, absent when none runs.
    std::optional<QUuid> activeTakeId() const;
    // The pipeline may take a result for `takeId` now: the session is processing, the result belongs
    // to the active take, and that take has no result yet.
    bool canAcceptResult(const std::optional<QUuid>& takeId) const;
    // A failure for another take, or for a take whose result is already being delivered.
    bool failureComesTooLate(const std::optional<QUuid>& takeId) const;
    // canAcceptResult(), and marks the take as answered.
    bool acceptResult(const std::optional<QUuid>& takeId);
    // The take has ended; a take without a session must not block the next one.
    void clearAcceptedResultWithoutTake() { m_acceptedResultWithoutTake = false; }
    void dropAsHallucination();
    // The cleaned text goes out as it is, through the "Enhancement Failed" notice.
    void deliverWithoutEnhancement(
        const FinalizedTranscription& transcription, double duration, const QString& text, const QString& reason);
    TimerHandle m_enhancementDeadline;
    QCoro::Task<> enhanceAndFinalize(FinalizedTranscription transcription, double duration, QString text,
        EnhancementModel model, QString apiKey, std::optional<QString> prompt, std::optional<QString> vocabulary,
        std::optional<QUuid> takeId);
    DictationDelivery::Dependencies deliveryDependencies();

    ResultServices m_resultServices = sharedResultServices();
    // The take whose result the pipeline has taken; a further result for it is a duplicate.
    std::optional<QUuid> m_acceptedResultTake;
    bool m_acceptedResultWithoutTake = false;
    // Where the text of the take goes: the window in front when it stopped.
    TargetWindow m_targetWindow;
    // End of results and finalization -----------------------------------------------------------------

private:
    // Dictation start and stop
    void abandonCloudTake();
    // A take that fails while it still records: the capture ends and what the start changed is undone.
    void endCaptureOfFailedTake();
    // Stops the capture in the format `target` needs, clears both buffer hooks and unmutes what this
    // take muted; the take's audio, when there is any.
    std::optional<QByteArray> endCapture(AudioManager::AudioEngine target);
    void restoreMutedOutput();
    static AudioManager::AudioEngine captureTargetFor(const RecordingEngineKind& kind);
    void armProcessingTimeout(double duration);
    void cancelProcessingTimeout();
    TimerHandle m_processingTimeout;
    QMetaObject::Connection m_processingTimeoutWatch;

    template <typename T> T* resolve(QPointer<T>& cache, const ServiceProvider<T>& provider);
    void redrawIcon(const RecordingState& state);
    // Observers may be called on another thread; the coordinator's state lives on the main thread.
    void runOnMainThread(std::function<void()> work);
    void reregisterGlobalShortcut();

    Dependencies m_deps;
    QPointer<SessionPresenter> m_presenter;
    QPointer<AudioManager> m_audioManager;
    QPointer<PermissionsManager> m_permissionsManager;
    QPointer<ShortcutManager> m_shortcutManager;
    QPointer<TranscriptionEngine> m_transcriptionEngine;
    QPointer<WhisperEngine> m_whisperEngine;
    QPointer<TextInsertionManager> m_textInsertionManager;

    std::optional<RecordingSession> m_activeRecordingSession;
    TranscriptionProcessingMetadata m_currentProcessingMetadata;
    std::optional<QDateTime> m_recordingStartedAt;
    std::optional<QDateTime> m_transcriptionPhaseStartedAt;
    std::optional<QDateTime> m_enhancementPhaseStartedAt;
    TimerHandle m_failureIdleReturn;
    bool m_managersInitialized = false;
    HotkeyGestures::Actions gestureActions();
    HotkeyGestures m_gestures;
    DictationDelivery m_delivery;
};
