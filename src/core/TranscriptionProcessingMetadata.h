#pragma once

#include "core/Expected.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The user's rating of a transcription; stored as its raw value.
enum class TranscriptionQualityFeedback
{
    better,
    same,
    worse
};

namespace TranscriptionQualityFeedbacks {
QList<TranscriptionQualityFeedback> allCases();
QString rawValue(TranscriptionQualityFeedback feedback);
// Exact, case-sensitive match only.
std::optional<TranscriptionQualityFeedback> fromRawValue(const QString& raw);
} // namespace TranscriptionQualityFeedbacks

// What was measured and used while one dictation was processed; stored inside every history item,
// so its JSON form is part of the history format.
struct TranscriptionProcessingMetadata
{
    std::optional<QString> transcriptionProvider;
    std::optional<QString> transcriptionModel;
    std::optional<QString> enhancementProvider;
    std::optional<QString> enhancementModel;
    std::optional<qint64> audioByteCount;
    std::optional<double> recordingDuration;
    std::optional<double> transcriptionLatency;
    std::optional<double> enhancementLatency;
    std::optional<double> textInsertionLatency;
    std::optional<double> totalLatency;
    bool usedFallback = false;
    std::optional<QString> fallbackReason;
    bool userEdited = false;
    std::optional<TranscriptionQualityFeedback> qualityFeedback;

    bool operator==(const TranscriptionProcessingMetadata&) const = default;

    // Optional fields only when present; the two flags always.
    QJsonObject toJson() const;
    // Fails when a flag is missing or a field has the wrong type; unknown keys are ignored.
    static Expected<TranscriptionProcessingMetadata> fromJson(const QJsonObject& object);
};
