#pragma once

#include "services/records/TranscriptionHistoryItem.h"

#include <QDateTime>
#include <QUuid>

// A dictation of `text` at `date`, never edited.
inline TranscriptionHistoryItem historyItemAt(const QDateTime& date, const QString& text)
{
    TranscriptionHistoryItem item;
    item.id = QUuid::createUuid();
    item.date = date;
    item.text = text;
    item.originalText = text;
    item.rawTranscriptionText = text;
    return item;
}

// A take whose transcription failed, kept with its recording: its text says why, nothing was
// recognised, and its record names the failure.
inline TranscriptionHistoryItem failedTakeAt(const QDateTime& date)
{
    TranscriptionHistoryItem item;
    item.id = QUuid::createUuid();
    item.date = date;
    item.text = QStringLiteral("Transcription failed: Network error");
    TranscriptionProcessingMetadata metadata;
    metadata.usedFallback = true;
    metadata.fallbackReason = QStringLiteral("Network error");
    item.processingMetadata = metadata;
    return item;
}
