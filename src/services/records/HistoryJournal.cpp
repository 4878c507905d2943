/*
 * Ties the generic list journal to the history store's JSON form and instantiates its template
 * here, once.
 */
#include "services/records/HistoryJournal.h"

#include "services/records/TranscriptionHistoryStore.h"

#include <QJsonDocument>

void HistoryItemCodec::append(QByteArray& out, const TranscriptionHistoryItem& item)
{
    // Compact output has no line breaks, which would split a journal line.
    out += QJsonDocument(TranscriptionHistoryStore::encodeItem(item)).toJson(QJsonDocument::Compact);
}

std::optional<TranscriptionHistoryItem> HistoryItemCodec::decode(const QJsonValue& value)
{
    return TranscriptionHistoryStore::decodeItem(value);
}

template class ListJournal<TranscriptionHistoryItem, HistoryItemCodec>;
