/*
 * Builds the parts of a dictation session around one set of dependencies and wires their signals
 * together. Gesture requests come back to the coordinator's own handlers, while delivered takes
 * and failed starts are passed on as its own signals, so receivers need not know the pipeline or
 * the slot. Queries about a take answer from the running one and fall back to the current model or
 * an empty value between takes.
 */
#include "app/dictation/AppCoordinator.h"

#include "platform/NotificationCenter.h"
#include "platform/SystemPermissions.h"
#include "platform/SystemWakeObserver.h"
#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

#include <exception>
#include <utility>

// Members are built in the order the header declares them. With onboarding already complete, the
// bootstrap's constructor calls back into this object for the shortcut and the routes, so both
// must exist by then.
AppCoordinator::AppCoordinator(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_states(m_deps.appState, m_deps.clock, this)
    // The stopper is made below; the slot only keeps the reference until a take fails while recording.
    , m_slot(m_deps, m_states, m_stopper, this)
    , m_gestures(m_deps.settings, m_deps.appState, m_deps.clock, this)
    , m_pipeline(m_deps, m_slot, this)
    , m_routes(m_deps, m_slot, m_pipeline)
    , m_starter(m_deps, m_slot, m_routes, m_states, this)
    , m_stopper(m_deps, m_routes, m_states, m_slot, this)
    , m_retranscriber(m_deps, m_routes, this)
    , m_bootstrap(*this, m_deps, this)
{
    connect(&m_pipeline.delivery(), &DictationDelivery::takeDelivered, this, &AppCoordinator::takeDelivered);
    connect(&m_slot, &TakeSlot::recordingStartFailed, this, &AppCoordinator::recordingStartFailed);
    connect(&m_slot, &TakeSlot::maximumDurationReached, this, &AppCoordinator::stopAtMaximumDuration);
    connect(&m_gestures, &HotkeyGestures::toggleRequested, this, &AppCoordinator::toggleDictation);
    connect(&m_gestures, &HotkeyGestures::quietStopRequested, this, &AppCoordinator::stopQuietly);
    connect(&m_gestures, &HotkeyGestures::doublePressed, this, &AppCoordinator::handleDoublePress);
}

AppCoordinator::~AppCoordinator() = default;

QMetaObject::Connection AppCoordinator::recordDeliveredTakes(
    QObject* receiver, const QString& name, std::function<void(const DeliveredTake&)> record)
{
    ErrorLogger& errorLogger = m_deps.errorLogger;
    // The logger is captured by reference and must outlive the connection; destroying either the
    // receiver or the coordinator ends it.
    return connect(this, &AppCoordinator::takeDelivered, receiver,
        [&errorLogger, name, record = std::move(record)](const DeliveredTake& take) {
            // Thrown on through the signal, it would stop the records after this one and reach the
            // event loop, which ends the program.
            QString failure;
            try {
                record(take);
                return;
            } catch (const std::exception& error) {
                failure = QString::fromLocal8Bit(error.what());
            } catch (...) {
                failure = QStringLiteral("unknown error");
            }
            // Reached only after a throw. With the name "history" and the error "disk full" it
            // logs "The history could not keep a dictation: disk full".
            errorLogger.logErrorDescription(QStringLiteral("The %1 could not keep a dictation: %2").arg(name, failure),
                QStringLiteral("Dictation"), {});
        });
}

bool AppCoordinator::useWhisper() const
{
    return m_routes.runsWhisper(m_deps.modelManager.currentModel());
}

RecordingEngineKind AppCoordinator::currentEngineKind() const
{
    // The current model may change during a take, so the take's own session decides; a take
    // without a session yet falls through to the model's route.
    if (const DictationTake* running = take(); running && running->session())
        return running->session()->kind;
    return m_routes.routeFor(m_deps.modelManager.currentModel()).engineKind();
}

const std::optional<RecordingSession>& AppCoordinator::activeRecordingSession() const
{
    // Static, because the caller gets a reference that must stay valid after the return.
    static const std::optional<RecordingSession> none;
    return take() ? take()->session() : none;
}

void AppCoordinator::setActiveRecordingSession(const std::optional<RecordingSession>& session)
{
    DictationTake& running = take() ? *take() : beginTake();
    running.setSession(session);
}

const TranscriptionProcessingMetadata& AppCoordinator::currentProcessingMetadata() const
{
    static const TranscriptionProcessingMetadata empty;
    return take() ? take()->metadata() : empty;
}
