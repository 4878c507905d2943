#pragma once

#include "core/TranscriptionProcessingMetadata.h"
#include "core/WhisperTranscriptionResult.h"

#include <QString>
#include <optional>

// The texts of one finished engine result, handed through the result pipeline to the finalize step.
struct FinalizedTranscription
{
    QString outputText;
    QString originalText;
    std::optional<QString> translatedText;
    std::optional<QString> detectedLanguage;
    // The prefix live streaming had already settled before the stop.
    std::optional<QString> preStreamText;

    static FinalizedTranscription fromResult(const WhisperTranscriptionResult& result)
    {
        return { result.outputText, result.originalText, result.translatedText, result.detectedLanguage,
            result.committedPrefix };
    }
};

// What transcribing a saved recording again returns to the history.
struct RetranscriptionResult
{
    QString text;
    QString rawTranscriptionText;
    TranscriptionProcessingMetadata processingMetadata;
};
