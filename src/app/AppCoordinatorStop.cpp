// Stopping a take: the capture ends, what the start changed is restored, takes without speech are
// dropped and the take's route turns the recording into its transcript.

#include "app/AppCoordinator.h"
#include "app/SessionPresenter.h"
#include "platform/SystemLog.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppState.h"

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
int cloudWordCount(const QString& text)
{
    int count = 0;
    for (const QStringView piece : QStringView(text).split(QLatin1Char(' ')))
        count += piece.isEmpty() ? 0 : 1;
    return count;
}
} // namespace

double AppCoordinator::processingTimeout(double duration)
{
    return std::max(std::min(duration * 2, kMaximumProcessingTimeout), kMinimumProcessingTimeout);
}

void AppCoordinator::stopDictation()
{
    // The Stop intent calls here directly: outside a recording there is nothing to stop, and a stop
    // during processing would fail the take whose transcript is on its way.
    if (!m_deps.appState.recordingState().is(RecordingState::Case::recording)) {
        debugPrint("stopDictation ignored: the session is not recording");
        return;
    }
    if (!m_take) {
        debugPrint("stopDictation found a recording without a take");
        returnToIdle();
        return;
    }
    DictationTake& take = *m_take;
    qCInfo(debugLog, "🛑 stopDictation called, engine=%d", static_cast<int>(currentEngineKind().kind()));
    // The text goes where the user was when they stopped, not where the focus is when it is ready.
    take.target = textInsertionManager() ? textInsertionManager()->frontWindow() : TargetWindow {};

    const bool discarded = std::exchange(suppressNextNoSpeechNotice, false);
    if (!discarded) {
        if (SoundManager* sounds = resolveService(m_deps.soundManager))
            sounds->playStopSound();
    }
    m_states.stopRecording();
    hideRecordingWindow();

    // A long take's conversion takes seconds: the GUI stays live while the conversion queue works.
    static_cast<void>(finishStopAfterConversion(endCapture(take, routeOf(take).captureTarget()),
        QPointer<AppCoordinator>(this), QPointer<DictationTake>(&take), discarded));
}

QCoro::Task<> AppCoordinator::finishStopAfterConversion(QCoro::Task<std::optional<QByteArray>> conversion,
    QPointer<AppCoordinator> coordinator, QPointer<DictationTake> take, bool discarded)
{
    // Assigned rather than initialised from the co_await: GCC 12 destroys such temporaries twice.
    std::optional<QByteArray> bytes;
    bytes = co_await conversion;
    // A cancel, the app quitting or a new take while the conversion ran: the audio has no take left.
    if (!coordinator || !coordinator->isAwaitingTranscript(take)) {
        debugPrint("Dropping the audio of a take that has ended");
        co_return;
    }
    coordinator->handOffStoppedTake(*take, std::move(bytes), discarded);
}

void AppCoordinator::handOffStoppedTake(DictationTake& take, std::optional<QByteArray> bytes, bool discarded)
{
    RecognitionRoute& route = routeOf(take);
    AudioManager* audio = audioManager();
    if (discarded) {
        // Late live results of the take are dropped; its end forgets what it typed ahead.
        route.cancel(take);
        take.finish(DictationTake::Outcome::discarded);
        return;
    }

    take.audio = bytes;
    const double duration = audio ? audio->lastRecordingDuration() : 0.0;
    if (PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor))
        monitor->markRecordingEnded(0, duration);

    VADManager* vad = resolveService(m_deps.vadManager);
    if (route.checksSpeech(take) && vad && vad->config().enabled) {
        const QList<VADManager::SpeechProbability> history
            = audio ? audio->recordedVADHistory() : QList<VADManager::SpeechProbability>();
        const bool noSpeech = history.isEmpty() || !vad->analyzeSpeech(history, kVADSampleRate).hasSignificantSpeech;
        if (noSpeech) {
            route.cancel(take);
            if (m_deps.analyticsManager)
                m_deps.analyticsManager->recordError(QStringLiteral("VAD"));
            take.finish(DictationTake::Outcome::noSpeech);
            return;
        }
        if (const std::optional<VADManager::AnalysisResult> analysis
            = audio ? audio->analyzeRecordedSpeech() : std::nullopt) {
            m_deps.errorLogger.logInfo(QStringLiteral("VAD Analysis completed"), QStringLiteral("VAD"),
                { { QStringLiteral("speechPercentage"),
                      shortestDecimal(analysis->speechPercentage) + QLatin1Char('%') },
                    { QStringLiteral("speechDuration"), shortestDecimal(analysis->speechDuration) + QLatin1Char('s') },
                    { QStringLiteral("segments"), QString::number(analysis->speechSegments.size()) } });
        }
    }

    route.transcribe(take, std::move(bytes), duration);

    // An engine may already have answered; the timer only guards a take still waiting, and a cloud
    // answer that never comes must not hold the take in processing either.
    if (!m_deps.appState.recordingState().is(RecordingState::Case::processing)
        || !isAwaitingTranscript(QPointer<DictationTake>(&take)))
        return;
    redrawIcon(RecordingState::processing());
    armProcessingTimeout(take, duration);
}

void AppCoordinator::deliverCloudResult(
    Expected<QString> result, const AIModel& model, double duration, DictationTake* take)
{
    if (!result) {
        qCCritical(debugLog, "❌ Cloud transcription FAILED: %s", qUtf8Printable(result.error().message));
        m_deps.errorLogger.logError(
            result.error(), QStringLiteral("Transcription"), { { QStringLiteral("model"), model.name } });
        handleTranscriptionFailure(result.error().message);
        return;
    }
    if (!take)
        return;
    const QString& text = *result;
    take->endTranscriptionPhase();
    const int words = cloudWordCount(text);
    if (PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor))
        monitor->markTranscriptionCompleted(words);
    m_deps.errorLogger.logInfo(QStringLiteral("Cloud transcription successful"), QStringLiteral("Transcription"),
        { { QStringLiteral("wordCount"), QString::number(words) },
            { QStringLiteral("recordingDuration"), QString::asprintf("%.1fs", duration) },
            { QStringLiteral("model"), model.name } });
    processAndInsertText(
        FinalizedTranscription { text, text, std::nullopt, std::nullopt, std::nullopt }, duration, take);
}

void AppCoordinator::armProcessingTimeout(DictationTake& take, double duration)
{
    const double timeout = processingTimeout(duration);
    take.armSafetyTimer(timeout, [this, timeout, owner = &take] { handleProcessingTimeout(timeout, owner); });
}

void AppCoordinator::handleProcessingTimeout([[maybe_unused]] double timeout, DictationTake* take)
{
    // The timer is the take's own: it stops with the take and with its accepted result. A take whose
    // state was moved on from outside waits no longer either.
    if (!m_deps.appState.recordingState().is(RecordingState::Case::processing) || m_take != take)
        return;
    debugPrint("Transcription timed out after %g s", timeout);
    if (TranscriptionEngine* engine = transcriptionEngine())
        engine->cancelTranscription();
    take->finish(DictationTake::Outcome::timedOut);
    m_deps.notificationManager.showNotification(QStringLiteral("Transcription Timeout"),
        QStringLiteral("Transcription took too long. Please try a shorter recording or check your settings."), false);
}

void AppCoordinator::endCaptureOfFailedTake(DictationTake& take)
{
    if (!m_deps.appState.recordingState().is(RecordingState::Case::recording))
        return;
    // The engine failed before the stop: without this the microphone would record on with nothing
    // listening, the other outputs would stay muted and the overlay would stay up.
    // Its audio is not wanted: the conversion's result is dropped, and the GUI does not wait for it.
    static_cast<void>(endCapture(take, routeOf(take).captureTarget()));
    hideRecordingWindow();
}

namespace {
QCoro::Task<std::optional<QByteArray>> noCapturedAudio()
{
    co_return std::nullopt;
}
} // namespace

QCoro::Task<std::optional<QByteArray>> AppCoordinator::endCapture(DictationTake& take, AudioManager::AudioEngine target)
{
    AudioManager* audio = audioManager();
    // The task starts at once: the take's capture has ended when it returns, only its conversion goes on.
    QCoro::Task<std::optional<QByteArray>> conversion = audio ? audio->stopRecordingAsync(target) : noCapturedAudio();
    take.release(DictationTake::Resource::captureHooks);
    take.release(DictationTake::Resource::mutedOutput);
    return conversion;
}
