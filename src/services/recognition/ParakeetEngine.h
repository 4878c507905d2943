#pragma once

#include "core/SharedInstance.h"
#include "services/recognition/LocalBatchEngine.h"

#include <QList>

// The failures of the Parakeet engine, each with its user-facing text.
class ParakeetError
{
public:
    enum class Case
    {
        unsupportedModel,
        modelLoadFailed,
        modelNotLoaded,
        noAudioData,
        audioFormatError,
        loadSuperseded
    };
    ParakeetError() = default;
    // `payload` is the model id of unsupportedModel and the detail of modelLoadFailed.
    explicit ParakeetError(Case c, QString payload = {})
        : m_case(c)
        , m_payload(std::move(payload))
    { }
    static ParakeetError unsupportedModel(QString modelId) { return ParakeetError(Case::unsupportedModel, modelId); }

    Case kind() const { return m_case; }
    QString description() const;
    // The error as the engines' completions carry it, with the case as its code.
    Error toError() const { return Error(description(), static_cast<int>(m_case)); }

    bool operator==(const ParakeetError&) const = default;

private:
    Case m_case = Case::modelNotLoaded;
    QString m_payload;
};

// The Parakeet TDT recognizer of the on-device audio package.
class ParakeetEngine : public LocalBatchEngine, public SharedInstance<ParakeetEngine>
{
    Q_OBJECT
public:
    using LocalBatchEngine::LocalBatchEngine;

    // Transcribes 16 kHz mono float samples.
    virtual QCoro::Task<Expected<WhisperTranscriptionResult>> transcribeSamples(QList<float> samples) = 0;
};
