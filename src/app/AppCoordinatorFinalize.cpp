// Finalization: the take's record goes with its text to the delivery, and the session returns to idle.

#include "app/AppCoordinator.h"
#include "app/SessionPresenter.h"
#include "services/settings/AppState.h"

#include <QPointer>
#include <utility>

// Packs an accepted take and its text into a delivery, which then decides when the take ends.
// deliveryDependencies hands over some services directly and the others as functions that look
// them up. finalizeTranscription gathers text, metadata, audio and target window into an item and
// adds a session of three callbacks: one finishes the take, one tells whether it is still the
// current one, and one releases it.
DictationDelivery::Dependencies AppCoordinator::deliveryDependencies()
{
    DictationDelivery::Dependencies deps { m_deps.appState, m_deps.settings, m_deps.notificationManager,
        m_deps.errorLogger, m_deps.clock, m_deps.notificationCenter, m_deps.analyticsManager };
    // Looked up at each use: the result services may be replaced after construction.
    deps.historyManager = [this] { return resolveService(m_deps.historyManager); };
    deps.performanceMonitor = [this] { return resolveService(m_deps.performanceMonitor); };
    deps.textInsertionManager = [this] { return textInsertionManager(); };
    deps.transcriptionStats = [this] { return resolveService(m_resultServices.transcriptionStats); };
    deps.memoryManager = [this] { return resolveService(m_resultServices.memoryManager); };
    deps.commitmentManager = [this] { return resolveService(m_resultServices.commitmentManager); };
    deps.correctionLearner = [this] { return resolveService(m_resultServices.correctionLearner); };
    deps.autoSendService = [this] { return resolveService(m_resultServices.autoSendService); };
    deps.workspace = [this] { return resolveService(m_resultServices.workspace); };
    return deps;
}

void AppCoordinator::finalizeTranscription(DictationTake& take, const QString& outputText,
    const QString& rawTranscriptionText, const FinalizedTranscription& transcription, double duration)
{
    m_deps.appState.setRecordingStatusDetail(QStringLiteral("Finalising text..."));
    // The size has to be read before the exchange below empties take.audio. A take without audio
    // gives no value, not 0.
    const std::optional<qint64> audioByteCount = take.audio ? std::optional<qint64>(take.audio->size()) : std::nullopt;

    DictationDelivery::Item item;
    item.outputText = outputText;
    item.rawTranscriptionText = rawTranscriptionText;
    item.transcription = transcription;
    item.duration = duration;
    item.metadata = take.buildHistoryMetadata(audioByteCount, duration);
    item.audio = std::exchange(take.audio, std::nullopt);
    item.recordingStartedAt = take.recordingStartedAt();
    // A take without a session is not marked as transcribed on the device, because the session
    // test already makes the expression false.
    item.transcribedOnDevice = take.session() && !take.session()->kind.is(RecordingEngineKind::Case::cloud);
    item.target = take.target;

    DictationDelivery::Session session;
    // This callback holds the take by plain reference and must run while the take exists. The
    // other two hold guarded pointers and do nothing, or answer false, once it is gone.
    session.returnToIdle = [&take] { take.finish(DictationTake::Outcome::delivered); };
    session.isCurrent = [self = QPointer<AppCoordinator>(this), owner = QPointer<DictationTake>(&take)] {
        return self && owner && self->m_take == owner;
    };
    session.close = [self = QPointer<AppCoordinator>(this), owner = QPointer<DictationTake>(&take)] {
        if (self && owner)
            self->releaseTake(owner);
    };
    m_delivery.deliver(std::move(item), std::move(session));
}
