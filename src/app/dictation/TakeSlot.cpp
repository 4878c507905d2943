#include "app/dictation/TakeSlot.h"

#include "app/dictation/DictationStopper.h"
#include "app/dictation/RecordingStateMachine.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"

#include <QThread>

TakeSlot::TakeSlot(
    const SessionDependencies& session, RecordingStateMachine& states, DictationStopper& stopper, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_states(states)
    , m_stopper(stopper)
{ }

void TakeSlot::runOnMainThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

bool TakeSlot::isAwaitingTranscript(const QPointer<DictationTake>& take) const
{
    return take && !take->hasEnded() && m_take.data() == take.data();
}

void TakeSlot::showRecordingWindow()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_presenter)
                return;
            if (m_session.settings.recorderStyle() == RecorderStyle::mini)
                m_presenter->showMiniRecorder();
            else
                m_presenter->showRecordingIndicator();
        },
        Qt::QueuedConnection);
}

void TakeSlot::hideRecordingWindow()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_presenter)
                m_presenter->hideRecordingOverlays();
        },
        Qt::QueuedConnection);
}

DictationTake& TakeSlot::beginTake()
{
    releaseTake(m_take);
    // A prologue typed for an earlier take never belongs to this one's text.
    clearStreamedPrologue();
    auto* take = new DictationTake(m_session.appState, m_session.clock, m_session.performanceMonitor, this);
    // What it types ahead is its own: a take that delivers nothing leaves no prologue to cut from the
    // next take's text.
    take->hold(DictationTake::Resource::typedAhead, [self = QPointer<TakeSlot>(this)] {
        if (self)
            self->clearStreamedPrologue();
    });
    connect(take, &DictationTake::finished, this, &TakeSlot::handleTakeFinished);
    m_take = take;
    return *take;
}

void TakeSlot::releaseTake(DictationTake* take)
{
    if (!take)
        return;
    if (m_take == take)
        m_take = nullptr;
    // Deleted on a later turn: the take may be the sender of the signal being handled. Its callbacks
    // find nothing from now on, since none runs before the deletion without checking the running take.
    take->deleteLater();
}

void TakeSlot::handleTakeFinished(DictationTake* take, DictationTake::Outcome outcome, const QString& message)
{
    if (outcome == DictationTake::Outcome::failed)
        showErrorThenIdle(message);
    else
        returnToIdle();
    if (outcome == DictationTake::Outcome::notStarted && !message.isEmpty()) {
        m_session.errorLogger.logError(Error(message, -1), QStringLiteral("Recording"));
        emit recordingStartFailed(message);
    }
    // The one notice of a take without speech, whether the voice-activity check or the transcript
    // told.
    if (outcome == DictationTake::Outcome::noSpeech || outcome == DictationTake::Outcome::hallucination)
        m_session.notificationManager.showNotification(QStringLiteral("No Speech Detected"),
            QStringLiteral("The recording didn't contain any clear speech. Please try again."), false);
    // A delivered take keeps its record until its insertion has finished.
    if (outcome != DictationTake::Outcome::delivered)
        releaseTake(take);
}

void TakeSlot::clearStreamedPrologue()
{
    TextInsertionManager& insertion = m_session.textInsertionManager;
    if (!insertion.streamedPrologue().isEmpty())
        insertion.setStreamedPrologue(QString());
}

void TakeSlot::showErrorThenIdle(const QString& message)
{
    m_states.fail(message);
    redrawIcon(RecordingState::idle());
}

void TakeSlot::returnToIdle()
{
    m_states.returnToIdle();
    redrawIcon(RecordingState::idle());
}

void TakeSlot::failTranscription(const QString& message)
{
    failTranscription(message, message);
}

void TakeSlot::failTranscription(const QString& message, const QString& noticeBody)
{
    m_session.analyticsManager.recordError(QStringLiteral("Transcription"));
    if (m_take)
        m_take->finish(DictationTake::Outcome::failed, message);
    else
        showErrorThenIdle(message);
    m_session.notificationManager.notifyTranscriptionFailed(noticeBody);
}

void TakeSlot::reportStartFailure(const QString& message)
{
    m_session.errorLogger.logError(Error(message, -1), QStringLiteral("Recording"));
    emit recordingStartFailed(message);
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            if (m_presenter)
                m_presenter->showRecordingErrorAlert(message);
        },
        Qt::QueuedConnection);
}

void TakeSlot::endCaptureOfFailedTake(DictationTake& take)
{
    m_stopper.endCaptureOfFailedTake(take);
}

void TakeSlot::redrawIcon(const RecordingState& state)
{
    if (m_presenter)
        m_presenter->updateIcon(state);
}
