/*
 * Keeps the full list of items and the search text, and derives the shown items from both whenever
 * either is set. The empty state follows from comparing the two lists, while the expanded and
 * retranscribing ids stand apart from them. The static functions build the header's and the
 * confirmation's texts from plain values.
 */
#include "ui/history/HistoryPageModel.h"

#include "core/ByteCountText.h"

QList<TranscriptionHistoryItem> HistoryPageModel::filteredItems(
    const QList<TranscriptionHistoryItem>& items, const QString& searchText)
{
    if (searchText.isEmpty())
        return items;
    // Unicode case folding: "CAFÉ" finds "café", while "cafe" does not, since accents count.
    QList<TranscriptionHistoryItem> shown;
    for (const TranscriptionHistoryItem& item : items) {
        if (item.text.contains(searchText, Qt::CaseInsensitive))
            shown.append(item);
    }
    return shown;
}

QString HistoryPageModel::countText(qsizetype count)
{
    return QStringLiteral("%1 transcriptions").arg(qint64(count));
}

QString HistoryPageModel::audioSizeText(qint64 bytes)
{
    if (bytes < 1)
        return {};
    return QStringLiteral("· ") + fileByteCountText(bytes);
}

QString HistoryPageModel::clearAllInformativeText(qsizetype count, bool tasksStay)
{
    QString text
        = QStringLiteral("This will delete all %1 transcriptions and their audio files. This cannot be undone.")
              .arg(qint64(count));
    // The memory of the dictations goes with them; the tasks are the user's list and do not.
    if (tasksStay)
        text += QStringLiteral(" Tasks you accepted stay on your task list.");
    return text;
}

void HistoryPageModel::setItems(const QList<TranscriptionHistoryItem>& items)
{
    m_items = items;
    refilter();
}

void HistoryPageModel::setSearchText(const QString& text)
{
    m_searchText = text;
    refilter();
}

void HistoryPageModel::refilter()
{
    // The expanded id is left as it is, so an item the search hides still counts as expanded when
    // it is shown again.
    m_shown = filteredItems(m_items, m_searchText);
}

HistoryPageModel::EmptyState HistoryPageModel::emptyState() const
{
    if (!m_shown.isEmpty())
        return EmptyState::none;
    // Five items and a search that finds none give noMatches; with no items it is nothingDictated,
    // whatever the search text.
    return m_items.isEmpty() ? EmptyState::nothingDictated : EmptyState::noMatches;
}

void HistoryPageModel::toggleExpanded(const QUuid& id)
{
    if (m_expanded == id)
        m_expanded.reset();
    else
        m_expanded = id;
}

void HistoryPageModel::forget(const QUuid& id)
{
    // Another expanded row stays open. The item lists change only when setItems brings new ones.
    if (m_expanded == id)
        m_expanded.reset();
}
