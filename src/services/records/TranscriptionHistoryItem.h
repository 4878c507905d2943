#pragma once

#include "core/TranscriptionProcessingMetadata.h"

#include <QDateTime>
#include <QList>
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

    // A take whose transcription failed, kept with its recording so Re-transcribe can still give its
    // words: nothing was recognised, `text` says why, and the record names the failure as its
    // fallback. A re-transcription replaces all three and the item becomes an ordinary one.
    bool transcriptionFailed() const
    {
        return originalText.isEmpty() && rawTranscriptionText.isEmpty() && processingMetadata
            && processingMetadata->usedFallback;
    }
};

// The newest item that holds a transcript, by date (the first of equal dates): "the last transcript"
// that is copied or pasted is never the reason a take failed. None when no item holds one.
inline const TranscriptionHistoryItem* newestTranscript(const QList<TranscriptionHistoryItem>& items)
{
    const TranscriptionHistoryItem* newest = nullptr;
    for (const TranscriptionHistoryItem& item : items) {
        if (!item.transcriptionFailed() && (!newest || item.date > newest->date))
            newest = &item;
    }
    return newest;
}
