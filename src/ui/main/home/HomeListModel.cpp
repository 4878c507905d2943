#include "ui/main/home/HomeListModel.h"

#include "ui/main/home/CompactTranscriptionRowModel.h"

bool HomeListEntry::operator==(const HomeListEntry& other) const
{
    return day == other.day && heading == other.heading
        && (item == other.item || (item && other.item && *item == *other.item));
}

void HomeListModel::setGroups(const QList<HomeModel::DayGroup>& groups, QDate today, const QTimeZone& zone)
{
    // Kept, unchanged, for as long as the rows point into them; the old days stay until the rows
    // pointing into those are gone.
    const QList<HomeModel::DayGroup> kept = groups;
    qsizetype count = kept.size();
    for (const HomeModel::DayGroup& group : kept)
        count += group.items.size();
    // The headings said as of another day are said anew.
    if (today != m_headingsDay) {
        m_headings.clear();
        m_headingsDay = today;
    }
    QList<HomeListEntry> entries;
    entries.reserve(count);
    for (const HomeModel::DayGroup& group : kept) {
        QString& heading = m_headings[group.day];
        if (heading.isEmpty())
            heading = HomeModel::dayHeading(group.day, today);
        entries.append({ group.day, heading, nullptr });
        for (const TranscriptionHistoryItem& item : group.items)
            entries.append({ group.day, QString(), &item });
    }
    // Another zone reads every time of day anew.
    if (zone != m_zone) {
        m_zone = zone;
        if (rowCount() > 0)
            rowsChanged(0, rowCount() - 1);
    }
    setItems(std::move(entries));
    m_groups = kept;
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
    return itemAt(row).item;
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
