#pragma once

#include "core/TranscriptionProcessingMetadata.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

// One stored dictation.
struct TranscriptionHistoryItem
{
    QUuid id;
    QDateTime date;
    double duration = 0.0;
    QString text;
    std::optional<QString> audioFilePath;
    QString originalText;
    std::optional<QString> translatedText;
    std::optional<QString> detectedLanguage;
    QString rawTranscriptionText;
    std::optional<TranscriptionProcessingMetadata> processingMetadata;

    bool operator==(const TranscriptionHistoryItem&) const = default;
};
