#include "app/dictation/AppCoordinator.h"

#include "app/dictation/SessionPresenter.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemPermissions.h"
#include "platform/SystemWakeObserver.h"
#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

#include <QPointer>
#include <QThread>

AppCoordinator::AppCoordinator(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_states(m_deps.appState, m_deps.clock, this)
    , m_gestures(m_deps.settings, m_deps.appState, m_deps.clock, gestureActions(), this)
    , m_pipeline(m_deps, *this, this)
    , m_routes(m_deps, *this, m_pipeline)
    , m_starter(m_deps, *this, m_routes, m_states, this)
    , m_stopper(m_deps, m_routes, m_states, *this, this)
    , m_retranscriber(m_deps, m_routes, this)
    , m_bootstrap(*this, m_deps, this)
{ }

AppCoordinator::~AppCoordinator() = default;

void AppCoordinator::runOnMainThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void AppCoordinator::setPresenter(SessionPresenter* presenter)
{
    m_presenter = presenter;
}

bool AppCoordinator::useWhisper() const
{
    return m_routes.runsWhisper(m_deps.modelManager.currentModel());
}

RecordingEngineKind AppCoordinator::currentEngineKind() const
{
    if (m_take && m_take->session())
        return m_take->session()->kind;
    return m_routes.routeFor(m_deps.modelManager.currentModel()).engineKind();
}

bool AppCoordinator::isAwaitingTranscript(const QPointer<DictationTake>& take) const
{
    return take && !take->hasEnded() && m_take.data() == take.data();
}

void AppCoordinator::showRecordingWindow()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_presenter)
                return;
            if (m_deps.settings.recorderStyle() == RecorderStyle::mini)
                m_presenter->showMiniRecorder();
            else
                m_presenter->showRecordingIndicator();
        },
        Qt::QueuedConnection);
}

void AppCoordinator::hideRecordingWindow()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_presenter)
                m_presenter->hideRecordingOverlays();
        },
        Qt::QueuedConnection);
}

DictationTake& AppCoordinator::beginTake()
{
    releaseTake(m_take);
    // A prologue typed for an earlier take never belongs to this one's text.
    clearStreamedPrologue();
    auto* take = new DictationTake(m_deps.appState, m_deps.clock, m_deps.performanceMonitor, this);
    // What it types ahead is its own: a take that delivers nothing leaves no prologue to cut from the
    // next take's text.
    take->hold(DictationTake::Resource::typedAhead, [self = QPointer<AppCoordinator>(this)] {
        if (self)
            self->clearStreamedPrologue();
    });
    connect(take, &DictationTake::finished, this, &AppCoordinator::handleTakeFinished);
    m_take = take;
    return *take;
}

void AppCoordinator::releaseTake(DictationTake* take)
{
    if (!take)
        return;
    if (m_take == take)
        m_take = nullptr;
    // Deleted on a later turn: the take may be the sender of the signal being handled. Its callbacks
    // find nothing from now on, since none runs before the deletion without checking the running take.
    take->deleteLater();
}

void AppCoordinator::handleTakeFinished(DictationTake* take, DictationTake::Outcome outcome, const QString& message)
{
    if (outcome == DictationTake::Outcome::failed)
        showErrorThenIdle(message);
    else
        returnToIdle();
    if (outcome == DictationTake::Outcome::notStarted && !message.isEmpty()) {
        m_deps.errorLogger.logError(Error(message, -1), QStringLiteral("Recording"));
        emit recordingStartFailed(message);
    }
    // The one notice of a take without speech, whether the voice-activity check or the transcript
    // told.
    if (outcome == DictationTake::Outcome::noSpeech || outcome == DictationTake::Outcome::hallucination)
        m_deps.notificationManager.showNotification(QStringLiteral("No Speech Detected"),
            QStringLiteral("The recording didn't contain any clear speech. Please try again."), false);
    // A delivered take keeps its record until its insertion has finished.
    if (outcome != DictationTake::Outcome::delivered)
        releaseTake(take);
}

void AppCoordinator::clearStreamedPrologue()
{
    TextInsertionManager& insertion = m_deps.textInsertionManager;
    if (!insertion.streamedPrologue().isEmpty())
        insertion.setStreamedPrologue(QString());
}

void AppCoordinator::showErrorThenIdle(const QString& message)
{
    m_states.fail(message);
    redrawIcon(RecordingState::idle());
}

void AppCoordinator::returnToIdle()
{
    m_states.returnToIdle();
    redrawIcon(RecordingState::idle());
}

const std::optional<RecordingSession>& AppCoordinator::activeRecordingSession() const
{
    static const std::optional<RecordingSession> none;
    return m_take ? m_take->session() : none;
}

void AppCoordinator::setActiveRecordingSession(const std::optional<RecordingSession>& session)
{
    DictationTake& take = m_take ? *m_take : beginTake();
    take.setSession(session);
}

const TranscriptionProcessingMetadata& AppCoordinator::currentProcessingMetadata() const
{
    static const TranscriptionProcessingMetadata empty;
    return m_take ? m_take->metadata() : empty;
}

void AppCoordinator::handleTranscriptionFailure(const QString& message)
{
    m_deps.analyticsManager.recordError(QStringLiteral("Transcription"));
    if (m_take)
        m_take->finish(DictationTake::Outcome::failed, message);
    else
        showErrorThenIdle(message);
    m_deps.notificationManager.notifyTranscriptionFailed(message);
}

void AppCoordinator::reportRecordingStartFailure(const QString& message)
{
    m_deps.errorLogger.logError(Error(message, -1), QStringLiteral("Recording"));
    emit recordingStartFailed(message);
    QMetaObject::invokeMethod(
        this, [this, message] { showRecordingErrorAlert(message); }, Qt::QueuedConnection);
}

void AppCoordinator::showRecordingErrorAlert(const QString& message)
{
    if (m_presenter)
        m_presenter->showRecordingErrorAlert(message);
}

void AppCoordinator::redrawIcon(const RecordingState& state)
{
    if (m_presenter)
        m_presenter->updateIcon(state);
}
