#pragma once

#include "app/DictationDelivery.h"
#include "app/DictationTake.h"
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
#include "services/notices/ErrorLogger.h"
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

    // The common end of a failed transcription: error state for 2 s, then idle.
    void handleTranscriptionFailure(const QString& message);
    // Logs a recording that failed to start and shows the "Recording Error" alert.
    void reportRecordingStartFailure(const QString& message);
    void showRecordingErrorAlert(const QString& message);

    // The running take: from the start of its recording until it ends, or, once its text has been
    // handed over, until its insertion has finished or the next take begins.
    DictationTake* take() const { return m_take; }
    // Makes a new take the session's own; a previous one still delivering is let go.
    DictationTake& beginTake();
    // The running take's session; absent between takes.
    const std::optional<RecordingSession>& activeRecordingSession() const;
    // Sets the running take's session, beginning a take when none runs.
    void setActiveRecordingSession(const std::optional<RecordingSession>& session);
    // The running take's record; the empty record between takes.
    const TranscriptionProcessingMetadata& currentProcessingMetadata() const;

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
    static QCoro::Task<> transcribeLocalBatch(QString backend, QByteArray audio, QList<float> samples,
        QPointer<AppCoordinator> coordinator, QPointer<DictationTake> take);
    void handleFallbackWhisperResult(
        Expected<QString, TranscriptionEngine::TranscriptionError> outcome, DictationTake* take);
    // The safety timer of `take`: it has waited too long for its transcript.
    void handleProcessingTimeout(double timeout, DictationTake* take);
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

    // Entry points of the engines, for the result of `take` (absent: the running take). A result for
    // a take that is not the running one is dropped; the engines' callbacks hold their take weakly,
    // so the answer of a take that has ended does not even get here.
    void handleWhisperResult(
        Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError> result, DictationTake* take = nullptr);
    void handleAppleSpeechResult(
        Expected<QString, TranscriptionEngine::TranscriptionError> result, DictationTake* take = nullptr);
    // Guards, cleaning, typed-ahead prologue, trigger words and enhancement, then the finalize step.
    // The first result of a take is taken; any later one for the same take is dropped.
    void processAndInsertText(FinalizedTranscription transcription, double duration, DictationTake* take = nullptr);

    // Hands the final text with the take's record to the delivery and returns the session to idle.
    // `rawTranscriptionText` is the cleaned text before enhancement; `transcription` the engine's.
    void finalizeTranscription(DictationTake& take, const QString& outputText, const QString& rawTranscriptionText,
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
    // The running take when `take` is it (absent: the running take), else null.
    DictationTake* runningTake(DictationTake* take) const;
    // The pipeline may take a result for `take` now: the session is processing, `take` is the running
    // take and has no result yet.
    bool canAcceptResult(DictationTake* take) const;
    // A failure for another take, or for a take whose result is already being delivered.
    bool failureComesTooLate(DictationTake* take) const;
    // A failed transcription of `take`: logged, the capture ended, the take failed; nothing when the
    // failure comes too late.
    void failTake(DictationTake* take, const QString& description, const ErrorLogger::Context& context);
    // The transcription phase of `take` ends with a result the pipeline may take; false when it may not.
    bool beginResult(DictationTake* take);
    // The take whose result the pipeline takes now, or null when it must not.
    DictationTake* acceptResult(DictationTake* take);
    // An engine callback that hands its result to `handler` on the main thread, for `take` only while
    // it exists.
    template <typename Result>
    std::function<void(Result)> resultCallback(
        DictationTake* take, void (AppCoordinator::*handler)(Result, DictationTake*));
    void dropAsHallucination(DictationTake& take);
    // `take` is the running take, still waiting for its enhancement.
    bool stillEnhancing(const QPointer<DictationTake>& take) const;
    // The cleaned text goes out as it is, through the "Enhancement Failed" notice.
    void deliverWithoutEnhancement(DictationTake& take, const FinalizedTranscription& transcription, double duration,
        const QString& text, const QString& reason);
    QCoro::Task<> enhanceAndFinalize(FinalizedTranscription transcription, double duration, QString text,
        EnhancementModel model, QString apiKey, std::optional<QString> prompt, std::optional<QString> vocabulary,
        QPointer<DictationTake> take);
    DictationDelivery::Dependencies deliveryDependencies();

    ResultServices m_resultServices = sharedResultServices();
    // End of results and finalization -----------------------------------------------------------------

private:
    // Dictation start and stop
    void abandonCloudTake(DictationTake& take);
    // A take that fails while it still records: the capture ends and what the start changed is undone.
    void endCaptureOfFailedTake(DictationTake& take);
    // Stops the capture in the format `target` needs, clears the buffer hooks and the length cap and
    // unmutes what `take` muted; the take's audio, when there is any.
    std::optional<QByteArray> endCapture(DictationTake& take, AudioManager::AudioEngine target);
    void restoreMutedOutput(DictationTake& take);
    static AudioManager::AudioEngine captureTargetFor(const RecordingEngineKind& kind);
    void armProcessingTimeout(DictationTake& take, double duration);
    // The session's one return to idle, for a take that ended and for a state without a take.
    void returnToIdle();
    // The error state for 2 s, then idle.
    void showErrorThenIdle(const QString& message);
    void handleTakeFinished(DictationTake* take, DictationTake::Outcome outcome, const QString& message);
    void releaseTake(DictationTake* take);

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

    QPointer<DictationTake> m_take;
    TimerHandle m_failureIdleReturn;
    bool m_managersInitialized = false;
    HotkeyGestures::Actions gestureActions();
    HotkeyGestures m_gestures;
    DictationDelivery m_delivery;
};

template <typename Result>
std::function<void(Result)> AppCoordinator::resultCallback(
    DictationTake* take, void (AppCoordinator::*handler)(Result, DictationTake*))
{
    return [self = QPointer<AppCoordinator>(this), owner = QPointer<DictationTake>(take), handler](Result result) {
        if (!self)
            return;
        // Engines may answer on their own threads; the take is looked at on the main thread only.
        self->runOnMainThread([self, owner, handler, result = std::move(result)]() mutable {
            if (self && owner)
                (self.data()->*handler)(std::move(result), owner.data());
        });
    };
}
