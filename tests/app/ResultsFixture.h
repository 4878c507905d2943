#pragma once

#include "app/CoordinatorFixture.h"

// The result pipeline and the finalize step, seen through the fixture's recording services: the
// power mode manager is the real one, over a fake desktop, and the hook start is recorded.
class ResultsFixture : public CoordinatorFixture
{
protected:
    // Makes a mode with `command` as hook the current one.
    void useHook(const std::optional<QString>& command)
    {
        PowerMode mode;
        mode.id = QUuid::createUuid();
        mode.name = QStringLiteral("Hooked");
        mode.postTranscriptionCommand = command;
        powerModes.setPowerModes({ mode });
        powerModes.applyPowerMode(mode);
    }

    // A take of `model`, recognised by `kind`, that has stopped and waits for its transcript.
    void beginProcessingTake(AppCoordinator& coordinator, const AIModel& model,
        RecordingEngineKind kind = RecordingEngineKind::appleSpeech())
    {
        DictationTake& take = coordinator.beginTake();
        take.setSession(RecordingSession::make(model, std::move(kind)));
        take.beginRecordingPhase(model);
        appState.setRecordingState(RecordingState::processing());
    }

    QStringList noticeTitles() const
    {
        QStringList titles;
        for (const NotificationRequest& request : notificationCenter.requests)
            titles << request.content.title;
        return titles;
    }
    const NotificationContent* notice(const QString& title) const
    {
        for (const NotificationRequest& request : notificationCenter.requests)
            if (request.content.title == title)
                return &request.content;
        return nullptr;
    }

    // The calls of `log` that start with one of `prefixes`, in order.
    QStringList callsOf(const QStringList& prefixes) const
    {
        QStringList calls;
        for (const QString& call : log)
            for (const QString& prefix : prefixes)
                if (call.startsWith(prefix)) {
                    calls << call;
                    break;
                }
        return calls;
    }

    static AIModel whisperModel()
    {
        return model(QStringLiteral("whisper-base"), AIModelBackend::whisper, ModelCategory::local,
            QStringLiteral("Whisper Base"));
    }
};
