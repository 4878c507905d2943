/*
 * Starts a take by copying the model's id and name into a session.
 */
#include "core/RecordingSession.h"

#include "core/Clock.h"

RecordingSession RecordingSession::make(const AIModel& model, RecordingEngineKind kind)
{
    return RecordingSession { QUuid::createUuid(), model.id, model.name, std::move(kind), Clock::shared().now() };
}
