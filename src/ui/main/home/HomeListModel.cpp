#include "ui/main/home/HomeListModel.h"

#include "ui/main/home/CompactTranscriptionRowModel.h"

void HomeListModel::setGroups(const QList<HomeModel::DayGroup>& groups, QDate today, const QTimeZone& zone)
{
    qsizetype count = groups.size();
    for (const HomeModel::DayGroup& group : groups)
        count += group.items.size();
    QList<HomeListEntry> entries;
    entries.reserve(count);
    for (const HomeModel::DayGroup& group : groups) {
        entries.append({ group.day, HomeModel::dayHeading(group.day, today), std::nullopt });
        for (const TranscriptionHistoryItem& item : group.items)
            entries.append({ group.day, QString(), item });
    }
    // Another zone reads every time of day anew.
    if (zone != m_zone) {
        m_zone = zone;
        if (rowCount() > 0)
            rowsChanged(0, rowCount() - 1);
    }
    setItems(entries);
}

QUuid HomeListModel::keyOf(const HomeListEntry& entry) const
{
    if (entry.item)
        return entry.item->id;
    // A day's heading is known by its Julian day in the first field and nothing else: no dictation's
    // id, a random UUID, is ever made of zeros elsewhere.
    return QUuid(uint(entry.day.toJulianDay()), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

const TranscriptionHistoryItem* HomeListModel::dictationAt(int row) const
{
    const std::optional<TranscriptionHistoryItem>& item = itemAt(row).item;
    return item ? &*item : nullptr;
}

QVariant HomeListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const HomeListEntry& entry = itemAt(index.row());
    if (!entry.item) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return entry.heading;
        if (role == IsHeadingRole)
            return true;
        return {};
    }
    const TranscriptionHistoryItem& item = *entry.item;
    switch (role) {
    case Qt::DisplayRole:
        return item.text;
    case Qt::AccessibleTextRole:
        return CompactTranscriptionRowModel::accessibleText(item, m_zone);
    case IsHeadingRole:
        return false;
    case IdRole:
        return item.id;
    case TimeTextRole:
        return CompactTranscriptionRowModel::timeText(item.date, m_zone);
    case WordsTextRole:
        return CompactTranscriptionRowModel::wordsText(item.text);
    case DurationTextRole:
        return CompactTranscriptionRowModel::formatRowDuration(item.duration);
    default:
        return {};
    }
}

Qt::ItemFlags HomeListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || !itemAt(index.row()).item)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
