// The start of a take: the model's preparation and the capture with its route's live engine.

#include "app/dictation/DictationStarter.h"

#include "platform/SystemLog.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

#include <QPointer>

namespace {
// Gives the category a name for the log line in prepareAndBegin.
QString categoryLabel(ModelCategory category)
{
    switch (category) {
    case ModelCategory::recommended:
        return QStringLiteral("Recommended");
    case ModelCategory::local:
        return QStringLiteral("Local");
    case ModelCategory::cloud:
        return QStringLiteral("Cloud");
    case ModelCategory::comingSoon:
        return QStringLiteral("Coming Soon");
    }
    // Reached only by a value outside the listed cases. With no default in the switch, the
    // compiler can warn when a category is added without a label.
    return {};
}
} // namespace

// The session, owner, routes and states are kept as references, so they have to outlive this
// object.
DictationStarter::DictationStarter(const SessionDependencies& session, TakeOwner& owner, RecognitionRoutes& routes,
    RecordingStateMachine& states, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_owner(owner)
    , m_routes(routes)
    , m_states(states)
{ }

// The route receives this object as its TakeStart, and through that interface it can begin the
// recording, report a failed start or ask whether the shortcut is still held.
void DictationStarter::prepareAndBegin(const AIModel& model)
{
    announceStandIn(model);
    qCInfo(debugLog, "Model: %s category=%s isBuiltIn=%d useWhisper=%d", qUtf8Printable(model.name),
        qUtf8Printable(categoryLabel(model.category)), model.isBuiltIn ? 1 : 0, m_routes.runsWhisper(model) ? 1 : 0);
    m_routes.routeFor(model).prepareAndBegin(model, *this);
}

// Two things can leave the user's choice aside: the model manager reports an unusable choice, and
// `current` stands in for it, or `current` is itself a Whisper model that falls back to System
// Speech.
void DictationStarter::announceStandIn(const AIModel& current)
{
    std::optional<ModelManager::UnusableChoice> unusable = m_session.modelManager.unusableChoice();
    QString standIn = current.name;
    if (m_routes.fallsBackToSystemSpeech(current)) {
        qCCritical(debugLog,
            "Local Whisper model %s is selected but not installed/usable on disk. Falling back to System "
            "Speech.",
            qUtf8Printable(current.name));
        standIn = QStringLiteral("System Speech");
        // A choice the manager already reported stays the one named in the notice; `current` takes
        // its place only when there is none.
        if (!unusable)
            unusable = ModelManager::UnusableChoice { current, QStringLiteral("It is not downloaded.") };
    }
    // Forgetting the last announcement here means the same problem is announced again if it
    // returns after a usable choice.
    if (!unusable) {
        m_announcedStandIn.clear();
        return;
    }
    qCInfo(debugLog, "%s cannot run, %s transcribes instead: %s", qUtf8Printable(unusable->model.name),
        qUtf8Printable(standIn), qUtf8Printable(unusable->reason));
    // Said once, not at every take; again when the reason or the chosen model changes.
    const QString announced = unusable->model.id + QLatin1Char('\n') + unusable->reason;
    if (announced == m_announcedStandIn)
        return;
    m_announcedStandIn = announced;
    m_session.notificationManager.showNotification(QStringLiteral("Using ") + standIn,
        unusable->model.name + QStringLiteral(" is not available, so ") + standIn + QStringLiteral(" is used instead. ")
            + unusable->reason,
        false);
}

bool DictationStarter::isShortcutHeld() const
{
    return m_session.shortcutManager.isShortcutPressed();
}

// Reads the current model afresh instead of taking the one given to prepareAndBegin, so the take
// follows whatever is selected at this moment. Without a model the take still starts, but has no
// recording phase, no session and no willStartCapture call.
void DictationStarter::beginRecording()
{
    const std::optional<AIModel> model = m_session.modelManager.currentModel();
    RecognitionRoute& route = m_routes.routeFor(model);
    qCInfo(debugLog, "beginRecording called, model=%s", model ? qUtf8Printable(model->name) : "none");
    DictationTake& take = m_owner.beginTake();
    take.route = &route;
    if (model) {
        take.beginRecordingPhase(*model);
        take.setSession(RecordingSession::make(*model, route.engineKind()));
    }
    m_session.performanceMonitor.markRecordingStarted();
    m_session.soundManager.playStartSound();
    m_states.startRecording();

    if (m_session.settings.muteBackgroundAudio()) {
        SystemAudioManager& output = m_session.systemAudioManager;
        output.muteOutputDevices();
        // Held on the take as soon as the outputs are muted, so that the end of the take restores
        // them, even when the capture below fails to start. The reference to the manager is
        // captured, so it must outlive the take.
        take.hold(DictationTake::Resource::mutedOutput, [&output] { output.restoreOutputDevices(); });
    }
    m_owner.showRecordingWindow();
    if (model)
        route.willStartCapture(take, *model);

    AudioManager& audio = m_session.audioManager;
    // Set before the capture starts, so that the setting is in place for the first samples.
    audio.setAccumulateWhisperSamples(route.accumulatesSamples());
    const AudioManager::StartOutcome started = audio.startRecording();
    if (!started.isStarted()) {
        m_owner.hideRecordingWindow();
        // The capture has told the user what to check; the session logs why and is idle for the next
        // press. The take's end unmutes what it muted.
        take.finish(DictationTake::Outcome::notStarted, started.message());
        return;
    }

    // Registered before startLive, so a take that ends in there also clears its callbacks. A
    // failed start returns earlier and has only the muting to undo.
    take.hold(DictationTake::Resource::captureHooks, [&audio] {
        audio.setOnAudioBuffer({});
        audio.setOnWhisperAudioBuffer({});
        audio.setOnMaxDurationReached({});
    });
    // The cap belongs to this take and acts only while it records.
    audio.setOnMaxDurationReached([self = QPointer<DictationStarter>(this), owner = QPointer<DictationTake>(&take)] {
        // Does nothing once the starter or the take is gone, another take is running, or the
        // recording has already stopped.
        if (self && owner && self->m_owner.runningTake() == owner && self->m_states.is(RecordingState::Case::recording))
            self->m_owner.stopAtMaximumDuration();
    });

    // On false the icon is left as it is, and nothing is undone here.
    if (!route.startLive(take, audio))
        return;
    m_owner.redrawIcon(RecordingState::recording());
}
