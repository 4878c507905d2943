#pragma once

#include "services/records/TranscriptionHistoryItem.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// The History page's decisions: which items a search shows, the header's texts and buttons, the
// empty state, the one expanded row and the item being transcribed again.
class HistoryPageModel
{
public:
    static constexpr char kExportFileName[] = "Sayloren-History.csv";

    enum class EmptyState
    {
        none,
        nothingDictated,
        noMatches
    };

    // The items whose final text holds `searchText` as typed (not trimmed), letter case ignored and
    // accents counted, in the order given; all of them for an empty search.
    static QList<TranscriptionHistoryItem> filteredItems(
        const QList<TranscriptionHistoryItem>& items, const QString& searchText);
    // "12 transcriptions"
    static QString countText(qsizetype count);
    // "· 4.2 MB"; empty below one byte.
    static QString audioSizeText(qint64 bytes);
    // What clearing deletes; the accepted tasks, when there are any, are said to stay.
    static QString clearAllInformativeText(qsizetype count, bool tasksStay);

    void setItems(const QList<TranscriptionHistoryItem>& items);
    const QList<TranscriptionHistoryItem>& items() const { return m_items; }
    void setSearchText(const QString& text);
    const QString& searchText() const { return m_searchText; }
    const QList<TranscriptionHistoryItem>& shownItems() const { return m_shown; }

    bool showsExportAndClear() const { return !m_items.isEmpty(); }
    bool showsClearSearch() const { return !m_searchText.isEmpty(); }
    EmptyState emptyState() const;

    const std::optional<QUuid>& expandedItemId() const { return m_expanded; }
    // Expands the row of `id` and collapses any other; collapses it when it was the expanded one.
    void toggleExpanded(const QUuid& id);
    // The deleted item's row no longer counts as expanded.
    void forget(const QUuid& id);

    const std::optional<QUuid>& retranscribingItemId() const { return m_retranscribing; }
    void setRetranscribing(const std::optional<QUuid>& id) { m_retranscribing = id; }

private:
    void refilter();

    QList<TranscriptionHistoryItem> m_items;
    QString m_searchText;
    QList<TranscriptionHistoryItem> m_shown;
    std::optional<QUuid> m_expanded;
    std::optional<QUuid> m_retranscribing;
};
