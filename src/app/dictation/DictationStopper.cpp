// Stopping a take: the capture ends, what the start changed is restored, takes without speech are
// dropped and the take's route turns the recording into its transcript.

#include "app/dictation/DictationStopper.h"

#include "app/dictation/DictationTake.h"
#include "platform/SystemLog.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"

#include <charconv>

namespace {
// The voice-activity history is judged at the capture's hardware rate.
constexpr double kVADSampleRate = 48000;
// The safety timer gives a take twice its length to produce a transcript, within these bounds.
constexpr double kMinimumProcessingTimeout = 15;
constexpr double kMaximumProcessingTimeout = 60;
// The shortest text that reads back as the same value.
QString shortestDecimal(float value)
{
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<int>(written.ptr - buffer));
}

QString shortestDecimal(double value)
{
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<int>(written.ptr - buffer));
}
} // namespace

DictationStopper::DictationStopper(const SessionDependencies& session, RecognitionRoutes& routes,
    RecordingStateMachine& states, RouteHost& host, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_routes(routes)
    , m_states(states)
    , m_host(host)
{ }

double DictationStopper::processingTimeout(double duration)
{
    return std::max(std::min(duration * 2, kMaximumProcessingTimeout), kMinimumProcessingTimeout);
}

void DictationStopper::stop(DictationTake& take, bool discarded)
{
    qCInfo(debugLog, "stopDictation called, engine=%d", static_cast<int>(m_routes.routeFor(take).engineKind().kind()));
    // The text goes where the user was when they stopped, not where the focus is when it is ready.
    take.target = m_session.textInsertionManager.frontWindow();

    if (!discarded)
        m_session.soundManager.playStopSound();
    m_states.stopRecording();
    m_host.hideRecordingWindow();

    // A long take's conversion takes seconds: the GUI stays live while the conversion queue works.
    static_cast<void>(finishStopAfterConversion(endCapture(take, m_routes.routeFor(take).captureTarget()),
        QPointer<DictationStopper>(this), QPointer<DictationTake>(&take), discarded));
}

QCoro::Task<> DictationStopper::finishStopAfterConversion(QCoro::Task<std::optional<QByteArray>> conversion,
    QPointer<DictationStopper> stopper, QPointer<DictationTake> take, bool discarded)
{
    // Assigned rather than initialised from the co_await: GCC 12 destroys such temporaries twice.
    std::optional<QByteArray> bytes;
    bytes = co_await conversion;
    // A cancel, the app quitting or a new take while the conversion ran: the audio has no take left.
    if (!stopper || !stopper->m_host.isAwaitingTranscript(take)) {
        debugPrint("Dropping the audio of a take that has ended");
        co_return;
    }
    stopper->handOffStoppedTake(*take, std::move(bytes), discarded);
}

void DictationStopper::handOffStoppedTake(DictationTake& take, std::optional<QByteArray> bytes, bool discarded)
{
    RecognitionRoute& route = m_routes.routeFor(take);
    AudioManager& audio = m_session.audioManager;
    if (discarded) {
        // Late live results of the take are dropped; its end forgets what it typed ahead.
        m_routes.discard(take);
        take.finish(DictationTake::Outcome::discarded);
        return;
    }

    take.audio = bytes;
    const double duration = audio.lastRecordingDuration();
    m_session.performanceMonitor.markRecordingEnded(0, duration);

    VADManager& vad = m_session.vadManager;
    if (route.checksSpeech(take) && vad.config().enabled) {
        const QList<VADManager::SpeechProbability> history = audio.recordedVADHistory();
        // The history counts frames at the take's own rate: the speech it adds up to, which the gate
        // holds against a minimum duration, is measured at that rate, or a 16 kHz microphone would
        // need three times the speech.
        const std::optional<AudioFormat> format = audio.recordingFormat();
        const double sampleRate = format && format->sampleRate > 0 ? format->sampleRate : kVADSampleRate;
        const bool noSpeech = history.isEmpty() || !vad.analyzeSpeech(history, sampleRate).hasSignificantSpeech;
        if (noSpeech) {
            route.cancel(take);
            m_session.analyticsManager.recordError(QStringLiteral("VAD"));
            take.finish(DictationTake::Outcome::noSpeech);
            return;
        }
        if (const std::optional<VADManager::AnalysisResult> analysis = audio.analyzeRecordedSpeech()) {
            m_session.errorLogger.logInfo(QStringLiteral("VAD Analysis completed"), QStringLiteral("VAD"),
                { { QStringLiteral("speechPercentage"),
                      shortestDecimal(analysis->speechPercentage) + QLatin1Char('%') },
                    { QStringLiteral("speechDuration"), shortestDecimal(analysis->speechDuration) + QLatin1Char('s') },
                    { QStringLiteral("segments"), QString::number(analysis->speechSegments.size()) } });
        }
    }

    route.transcribe(take, std::move(bytes), duration);

    // An engine may already have answered; the timer only guards a take still waiting, and a cloud
    // answer that never comes must not hold the take in processing either.
    if (!m_states.is(RecordingState::Case::processing) || !m_host.isAwaitingTranscript(QPointer<DictationTake>(&take)))
        return;
    m_host.redrawIcon(RecordingState::processing());
    armProcessingTimeout(take, duration);
}

void DictationStopper::armProcessingTimeout(DictationTake& take, double duration)
{
    const double timeout = processingTimeout(duration);
    take.armSafetyTimer(timeout, [this, timeout, owner = &take] { handleProcessingTimeout(timeout, owner); });
}

void DictationStopper::handleProcessingTimeout([[maybe_unused]] double timeout, DictationTake* take)
{
    // The timer is the take's own: it stops with the take and with its accepted result. A take whose
    // state was moved on from outside waits no longer either.
    if (!m_states.is(RecordingState::Case::processing) || !m_host.isAwaitingTranscript(take))
        return;
    debugPrint("Transcription timed out after %g s", timeout);
    m_session.transcriptionEngine.cancelTranscription();
    take->finish(DictationTake::Outcome::timedOut);
    m_session.notificationManager.showNotification(QStringLiteral("Transcription Timeout"),
        QStringLiteral("Transcription took too long. Please try a shorter recording or check your settings."), false);
}

void DictationStopper::endCaptureOfFailedTake(DictationTake& take)
{
    if (!m_states.is(RecordingState::Case::recording))
        return;
    // The engine failed before the stop: without this the microphone would record on with nothing
    // listening, the other outputs would stay muted and the overlay would stay up.
    // Its audio is not wanted: the conversion's result is dropped, and the GUI does not wait for it.
    static_cast<void>(endCapture(take, m_routes.routeFor(take).captureTarget()));
    m_host.hideRecordingWindow();
}

QCoro::Task<std::optional<QByteArray>> DictationStopper::endCapture(
    DictationTake& take, AudioManager::AudioEngine target)
{
    // The task starts at once: the take's capture has ended when it returns, only its conversion goes on.
    QCoro::Task<std::optional<QByteArray>> conversion = m_session.audioManager.stopRecordingAsync(target);
    take.release(DictationTake::Resource::captureHooks);
    take.release(DictationTake::Resource::mutedOutput);
    return conversion;
}
