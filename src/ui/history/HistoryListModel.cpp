/*
 * Answers for a history row role by role, working out the texts from the stored item when they are
 * asked for. The expanded and the retranscribing row are kept as ids beside the items, and a
 * change of either reports the old and the new row through rowOfChanged.
 */
#include "ui/history/HistoryListModel.h"

#include "ui/history/HistoryRowModel.h"

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TranscriptionHistoryItem& item = itemAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.text;
    case Qt::AccessibleTextRole:
        return HistoryRowModel::accessibleText(item, m_expanded == item.id);
    case IdRole:
        return item.id;
    case DateTextRole:
        return HistoryRowModel::dateText(item.date);
    case TimeTextRole:
        return HistoryRowModel::timeText(item.date);
    case ModelBadgeRole:
        // Without a badge the variant stays invalid, which the delegate tests before it paints
        // one.
        if (const std::optional<QString> badge = HistoryRowModel::modelBadgeOf(item))
            return *badge;
        return {};
    case DurationTextRole:
        return HistoryRowModel::formatTime(item.duration);
    case HasAudioRole:
        return item.audioFilePath.has_value();
    case ExpandedRole:
        return m_expanded == item.id;
    case RetranscribingRole:
        return m_retranscribing == item.id;
    default:
        return {};
    }
}

void HistoryListModel::setExpandedItem(const std::optional<QUuid>& id)
{
    if (id == m_expanded)
        return;
    // The new id is stored before either row is reported, so data() already answers with it.
    const std::optional<QUuid> before = std::exchange(m_expanded, id);
    rowOfChanged(before);
    rowOfChanged(id);
}

void HistoryListModel::setRetranscribingItem(const std::optional<QUuid>& id)
{
    if (id == m_retranscribing)
        return;
    const std::optional<QUuid> before = std::exchange(m_retranscribing, id);
    rowOfChanged(before);
    rowOfChanged(id);
}

void HistoryListModel::rowOfChanged(const std::optional<QUuid>& id)
{
    if (!id)
        return;
    // An id that has no row here is still kept, but there is nothing to report.
    if (const int row = rowOf(*id); row >= 0)
        rowsChanged(row, row);
}
