#pragma once

#include "app/delegate/SessionBootstrap.h"
#include "app/dictation/DeliveredTake.h"
#include "app/dictation/DictationResultPipeline.h"
#include "app/dictation/DictationStarter.h"
#include "app/dictation/DictationStopper.h"
#include "app/dictation/DictationTake.h"
#include "app/dictation/HotkeyGestures.h"
#include "app/dictation/RecognitionRoutes.h"
#include "app/dictation/RecordingStateMachine.h"
#include "app/dictation/Retranscriber.h"
#include "app/dictation/SessionDependencies.h"
#include "app/dictation/SessionPresenter.h"
#include "app/dictation/TakeSlot.h"
#include "core/AIModel.h"
#include "core/Clock.h"
#include "core/EnhancementModel.h"
#include "core/FinalizedTranscription.h"
#include "core/RecordingSession.h"
#include "core/RecordingState.h"
#include "core/SharedInstance.h"
#include "core/TranscriptionProcessingMetadata.h"
#include "services/records/TranscriptionHistoryItem.h"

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
class SystemPermissions;
class SystemWakeObserver;
class UserDefaults;
class Workspace;

// The session coordinator: takes the hotkey's gestures in, decides which take runs and hands each
// step of it on. One instance lives on the main thread for the life of the process; the composition
// root registers it as the shared one.
class AppCoordinator : public QObject, public SharedInstance<AppCoordinator>
{
    Q_OBJECT
public:
    // Everything the coordinator works with, given by the composition root; tests pass fakes.
    using Dependencies = SessionDependencies;

    explicit AppCoordinator(Dependencies dependencies, QObject* parent = nullptr);
    ~AppCoordinator() override;

    // The ui's presenter; held weakly. Without one, icon redraws, overlays and alerts are skipped.
    void setPresenter(SessionPresenter* presenter) { m_slot.setPresenter(presenter); }
    SessionPresenter* presenter() const { return m_slot.presenter(); }

    // The extra hotkeys' manager, made by its first read once onboarding is complete.
    MultiHotkeyManager* multiHotkeyManager()
    {
        if (!m_multiHotkeyManager)
            m_multiHotkeyManager = m_deps.makeMultiHotkeyManager();
        return m_multiHotkeyManager;
    }

    // Start-up, handed to the bootstrap: once onboarding is complete, the model loaded ahead of the
    // first take and again after a wake.
    void initializeManagers() { m_bootstrap.initializeManagers(); }
    void preloadDefaultModel() { m_bootstrap.preloadDefaultModel(); }
    void refreshPermissionState() { m_bootstrap.refreshPermissionState(); }
    void handleSystemWake() { m_bootstrap.handleSystemWake(); }

    // The current model is a Whisper model whose files are usable.
    bool useWhisper() const;
    // Which route recognises which model.
    RecognitionRoutes& routes() { return m_routes; }
    // The engine of the running take, or the one a take started now would use.
    RecordingEngineKind currentEngineKind() const;
    // A take of the current model begins once the model is ready, however long it is loading.
    bool currentModelBeginsAfterAnyLoad() const
    {
        return m_routes.routeFor(m_deps.modelManager.currentModel()).beginsAfterAnyPreparation();
    }

    // Both return at once and do their work on the next turn of the event loop.
    void showRecordingWindow() { m_slot.showRecordingWindow(); }
    void hideRecordingWindow() { m_slot.hideRecordingWindow(); }

    // The common end of a failed transcription: error state for 2 s, then idle.
    void handleTranscriptionFailure(const QString& message) { m_slot.failTranscription(message); }
    // Logs a recording that failed to start and shows the "Recording Error" alert.
    void reportRecordingStartFailure(const QString& message) { m_slot.reportStartFailure(message); }

    // The running take, held by the session's take slot.
    DictationTake* take() const { return m_slot.runningTake(); }
    DictationTake& beginTake() { return m_slot.beginTake(); }
    // The running take's session; absent between takes.
    const std::optional<RecordingSession>& activeRecordingSession() const;
    // Sets the running take's session, beginning a take when none runs.
    void setActiveRecordingSession(const std::optional<RecordingSession>& session);
    // The running take's record; the empty record between takes.
    const TranscriptionProcessingMetadata& currentProcessingMetadata() const;

    bool suppressNextNoSpeechNotice = false;

    // Hotkey gestures
    const HotkeyGestures& gestures() const { return m_gestures; }
    // Connects the global shortcut's press and release to the gesture handlers.
    void setupKeyboardShortcut();
    void handleShortcutPressed();
    void handleShortcutReleased();
    // A modifier-only shortcut's press was part of a key combination (Alt+Tab).
    void handleShortcutCancelled();
    // Stops a recording take without its stop sound or "No Speech Detected" notice.
    void stopQuietly();
    // Ends the first press's take quietly and asks for the application's main window.
    void handleDoublePress();

    // Dictation start and stop
    // Acts by the run state: starts when idle, stops when recording, resets a stuck take.
    void toggleDictation();
    // Starts a take; does nothing unless the session is idle.
    void startDictation();
    bool canStartDictation();
    // The press found nothing to record from: the notice, the error log and the start's failure.
    void reportNoMicrophone();
    // The model's preparation and the capture are handed to the starter.
    DictationStarter& starter() { return m_starter; }
    void beginRecording() { m_starter.beginRecording(); }
    void stopAtMaximumDuration();
    // Stops a recording take of any route and sees that its transcript arrives; does nothing unless
    // recording.
    void stopDictation();
    // The program is quitting: a take whose result was accepted but is still being enhanced is kept
    // in the history with its whole transcript, without typing it, and takes whose text is still
    // being inserted go to their records now.
    void prepareToQuit() { m_pipeline.keepTakesAtQuit(); }

    // Records of delivered takes ------------------------------------------------------------------

    // Runs `record` with every take emitted by takeDelivered while `receiver` lives. A record that
    // throws is logged under `name` and the others still run; the text was in the window before any
    // of them began.
    QMetaObject::Connection recordDeliveredTakes(
        QObject* receiver, const QString& name, std::function<void(const DeliveredTake&)> record);

    // Re-transcription ------------------------------------------------------------------------------

    using RetranscriptionCompletion = Retranscriber::Completion;
    // Transcribes the saved recording of `item` again with the current model, beside any running take.
    void retranscribe(const TranscriptionHistoryItem& item, RetranscriptionCompletion completion)
    {
        m_retranscriber.retranscribe(item, std::move(completion));
    }

    // How long context capture and enhancement together may take before the cleaned text is
    // delivered without enhancement.
    static constexpr Clock::Milliseconds enhancementDeadline = DictationResultPipeline::enhancementDeadline;
    // Seconds the safety timer gives a take of `duration` seconds to produce its transcript.
    static double processingTimeout(double duration) { return DictationStopper::processingTimeout(duration); }

    // Results and finalization: handed to the result pipeline --------------------------------------

    // Entry points of the engines, for the result of `take` (absent: the running take); the engines'
    // callbacks hold their take weakly, so the answer of a take that has ended does not even get here.
    void handleWhisperResult(
        Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError> result, DictationTake* take = nullptr)
    {
        m_pipeline.handleWhisperResult(std::move(result), take);
    }
    void handleAppleSpeechResult(
        Expected<QString, TranscriptionEngine::TranscriptionError> result, DictationTake* take = nullptr)
    {
        m_pipeline.handleAppleSpeechResult(std::move(result), take);
    }
    void processAndInsertText(FinalizedTranscription transcription, double duration, DictationTake* take = nullptr)
    {
        m_pipeline.processAndInsertText(std::move(transcription), duration, take);
    }
    void finalizeTranscription(DictationTake& take, const QString& outputText, const QString& rawTranscriptionText,
        const FinalizedTranscription& transcription, double duration, bool rewritten = false)
    {
        m_pipeline.finalizeTranscription(take, outputText, rawTranscriptionText, transcription, duration, rewritten);
    }

signals:
    // A take's text has gone to the window, or could not: what the history, the statistics, the
    // memory, the tasks and the analytics keep of it. Once per take, after its insertion has ended.
    void takeDelivered(const DeliveredTake& take);
    // A take could not start, for the reason the user is shown.
    void recordingStartFailed(const QString& message);
    // A double press asks for the application's first visible window to come forward; without a
    // receiver it only ends the take.
    void mainWindowRequested();

private:
    Dependencies m_deps;
    RecordingStateMachine m_states;
    QPointer<MultiHotkeyManager> m_multiHotkeyManager;

    TakeSlot m_slot;
    HotkeyGestures m_gestures;
    DictationResultPipeline m_pipeline;
    RecognitionRoutes m_routes;
    DictationStarter m_starter;
    DictationStopper m_stopper;
    Retranscriber m_retranscriber;
    // Last: it starts the session up once everything else is there.
    SessionBootstrap m_bootstrap;
};
