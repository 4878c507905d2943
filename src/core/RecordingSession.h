#pragma once

#include "core/AIModel.h"

#include <QDateTime>
#include <QUuid>

// The engine that captures and transcribes a take.
class RecordingEngineKind
{
public:
    enum class Case
    {
        fluidBatch,
        whisper,
        appleSpeech,
        cloud
    };

    static RecordingEngineKind fluidBatch(QString backend)
    {
        return RecordingEngineKind(Case::fluidBatch, std::move(backend));
    }
    static RecordingEngineKind whisper() { return RecordingEngineKind(Case::whisper); }
    static RecordingEngineKind appleSpeech() { return RecordingEngineKind(Case::appleSpeech); }
    static RecordingEngineKind cloud() { return RecordingEngineKind(Case::cloud); }

    Case kind() const { return m_case; }
    bool is(Case c) const { return m_case == c; }
    // "parakeet", "senseVoice" or "paraformer" for fluidBatch; empty otherwise.
    const QString& backend() const { return m_backend; }

    bool operator==(const RecordingEngineKind& other) const
    {
        return m_case == other.m_case && (m_case != Case::fluidBatch || m_backend == other.m_backend);
    }

private:
    explicit RecordingEngineKind(Case c, QString backend = {})
        : m_case(c)
        , m_backend(std::move(backend))
    { }

    Case m_case;
    QString m_backend;
};

// The running take.
struct RecordingSession
{
    QUuid id;
    QString modelID;
    QString modelName;
    RecordingEngineKind kind = RecordingEngineKind::appleSpeech();
    QDateTime startedAt;

    // A new session for `model`, recognised by `kind`. Id and start time are taken here, the start
    // time from the shared clock.
    static RecordingSession make(const AIModel& model, RecordingEngineKind kind);
};
