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
