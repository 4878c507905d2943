#pragma once

#include "services/records/ListJournal.h"
#include "services/records/TranscriptionHistoryItem.h"

#include <QByteArray>
#include <QJsonValue>
#include <optional>

// How the history journal spells one dictation: the stored JSON form of TranscriptionHistoryStore.
struct HistoryItemCodec
{
    static void append(QByteArray& out, const TranscriptionHistoryItem& item);
    static std::optional<TranscriptionHistoryItem> decode(const QJsonValue& value);
};

// The dictation history on disk, newest first, as a journal of JSON lines.
using HistoryJournal = ListJournal<TranscriptionHistoryItem, HistoryItemCodec>;

extern template class ListJournal<TranscriptionHistoryItem, HistoryItemCodec>;
