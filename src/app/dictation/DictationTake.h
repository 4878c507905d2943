#pragma once

#include "core/AIModel.h"
#include "core/Clock.h"
#include "core/EnhancementModel.h"
#include "core/RecordingSession.h"
#include "core/TranscriptionProcessingMetadata.h"
#include "services/text/TargetWindow.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class AppState;
class CloudLiveStream;
class PerformanceMonitor;
class RecognitionRoute;

// One dictation from its start to its end: its session, the record of its phases, what its start
// changed (muted output), its audio, where its text goes, its timers and whether its result has been
// taken. It lives exactly as long as the take: callbacks of engines, providers and timers hold it
// weakly and find nothing once it is gone, and finish() is the one way it returns the session to idle.
class DictationTake : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        // The text was handed to the delivery; the take stays until its insertion has finished.
        delivered,
        failed,
        timedOut,
        // Given up by the user while it was being transcribed.
        cancelled,
        // A quick tap's accidental take, stopped without a word.
        discarded,
        noSpeech,
        hallucination,
        // The capture could not start, or the take's kind cannot run in this build.
        notStarted
    };
    Q_ENUM(Outcome)

    // What a take holds of the desktop and the capture while it runs.
    enum class Resource
    {
        // Other output it muted.
        mutedOutput,
        // The capture's buffer hooks and length cap.
        captureHooks,
        // Text typed ahead of its transcript; a delivered take hands it to the delivery.
        typedAhead
    };

    DictationTake(AppState& appState, Clock& clock, PerformanceMonitor& performanceMonitor, QObject* parent = nullptr);

    const std::optional<RecordingSession>& session() const { return m_session; }
    void setSession(const std::optional<RecordingSession>& session) { m_session = session; }

    // The record of the take's phases.
    const TranscriptionProcessingMetadata& metadata() const { return m_metadata; }
    TranscriptionProcessingMetadata& metadata() { return m_metadata; }
    std::optional<QDateTime> recordingStartedAt() const { return m_recordingStartedAt; }
    std::optional<QDateTime> transcriptionPhaseStartedAt() const { return m_transcriptionPhaseStartedAt; }
    std::optional<QDateTime> enhancementPhaseStartedAt() const { return m_enhancementPhaseStartedAt; }

    // Starts the record afresh, with the labels of `model` when one is given.
    void resetProcessingMetadata(const std::optional<AIModel>& model = std::nullopt);
    void beginRecordingPhase(const AIModel& model);
    void beginTranscriptionPhase(
        const std::optional<QString>& provider, const std::optional<QString>& model, const QString& status);
    void endTranscriptionPhase();
    void beginEnhancementPhase(EnhancementModel model);
    void endEnhancementPhase();
    // The record as the history stores it; the running record is left as it is.
    TranscriptionProcessingMetadata buildHistoryMetadata(std::optional<qint64> audioByteCount, double duration) const;
    // The status line while a take with `model` records.
    static QString recordingStatusText(const AIModel& model);

    // The captured audio, kept to be stored with the history item.
    std::optional<QByteArray> audio;
    // The window in front when the take stopped: where its text and keys go.
    TargetWindow target;
    // A cloud take's live stream while it records; it ends with the take unless the stop took it.
    std::shared_ptr<CloudLiveStream> liveStream;
    // How the take is recognised; the session's routes outlive every take.
    RecognitionRoute* route = nullptr;

    // The take's result has been taken by the pipeline; any further one is a duplicate.
    bool hasAcceptedResult() const { return m_resultAccepted; }
    // Marks the result taken and ends the safety timer: it guards a take whose result never comes,
    // and must not end one whose result is being enhanced.
    void acceptResult();

    // Calls `onTimeout` once `seconds` have passed, unless the take ends or accepts a result first.
    void armSafetyTimer(double seconds, std::function<void()> onTimeout);
    void cancelSafetyTimer();
    // Calls `onDeadline` once `delay` has passed, unless the take ends or cancels it first.
    void armEnhancementDeadline(Clock::Milliseconds delay, std::function<void()> onDeadline);
    void cancelEnhancementDeadline();

    // Holds `resource` until it is released, by the stop or, whatever ends the take, by finish();
    // `release` undoes it, once.
    void hold(Resource resource, std::function<void()> release);
    void release(Resource resource);
    bool holds(Resource resource) const { return m_held.count(resource) != 0; }

    bool hasEnded() const { return m_ended; }
    // Ends the take: its timers stop, what it still holds is released and the session is told, which
    // returns to idle (an error for `failed`, with `message`; for `notStarted` the message is why, for
    // the log).
    void finish(Outcome outcome, const QString& message = {});

signals:
    void finished(DictationTake* take, DictationTake::Outcome outcome, const QString& message);

private:
    AppState& m_appState;
    Clock& m_clock;
    PerformanceMonitor& m_performanceMonitor;
    std::optional<RecordingSession> m_session;
    TranscriptionProcessingMetadata m_metadata;
    std::optional<QDateTime> m_recordingStartedAt;
    std::optional<QDateTime> m_transcriptionPhaseStartedAt;
    std::optional<QDateTime> m_enhancementPhaseStartedAt;
    TimerHandle m_safetyTimer;
    TimerHandle m_enhancementDeadline;
    std::map<Resource, std::function<void()>> m_held;
    bool m_resultAccepted = false;
    bool m_ended = false;
};
