#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <algorithm>
#include <numeric>

// A list model over items known by a key. Given a new list it tells its views what became of each row
// (the runs that went, the rows that stayed put in their new order, the runs that came, the rows that
// changed), so a view keeps its current row, its selection, its scroll position and a widget open on a
// row that stays. A change of many scattered runs is told as a new list at once, which costs a view less
// than a signal per run. An item whose key an earlier item holds is left out: the first is the one that
// counts.
template <typename Item, typename Key> class KeyedListModel : public QAbstractListModel
{
public:
    // Above this many runs removed and inserted, a change is told as a new list.
    static constexpr int kMostRuns = 16;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    const QList<Item>& items() const { return m_items; }
    const Item& itemAt(int row) const { return m_items.at(row); }
    // The row holding `key`; -1 when none does.
    int rowOf(const Key& key) const { return m_rows.value(key, -1); }

    void setItems(QList<Item> wanted)
    {
        QList<Key> wantedKeys;
        wantedKeys.reserve(wanted.size());
        QHash<Key, int> wantedRows;
        wantedRows.reserve(wanted.size());
        for (qsizetype at = 0; at < wanted.size();) {
            Key key = keyOf(wanted.at(at));
            if (wantedRows.contains(key)) {
                wanted.remove(at);
                continue;
            }
            wantedRows.insert(key, int(at++));
            wantedKeys.append(std::move(key));
        }
        if (wantedKeys != m_keys) {
            if (runsBetween(wantedRows, wantedKeys) > kMostRuns) {
                beginResetModel();
                m_items = std::move(wanted);
                m_keys = std::move(wantedKeys);
                m_rows = std::move(wantedRows);
                endResetModel();
                return;
            }
            removeRowsNotIn(wantedRows);
            putInOrderOf(wantedRows);
            insertRowsOf(wanted, wantedKeys);
            // The rows now stand as wanted.
            m_rows = std::move(wantedRows);
        }
        announceChanges(std::move(wanted));
    }

protected:
    virtual Key keyOf(const Item& item) const = 0;

    // Tells the views that the rows from `first` to `last` read differently, for a reason beyond
    // their items.
    void rowsChanged(int first, int last) { emit dataChanged(index(first), index(last)); }

private:
    int runsBetween(const QHash<Key, int>& wantedRows, const QList<Key>& wantedKeys) const
    {
        int runs = 0;
        bool inRemovedRun = false;
        for (const Key& key : m_keys) {
            const bool goes = !wantedRows.contains(key);
            runs += goes && !inRemovedRun;
            inRemovedRun = goes;
        }
        bool inInsertedRun = false;
        for (const Key& key : wantedKeys) {
            const bool comes = !m_rows.contains(key);
            runs += comes && !inInsertedRun;
            inInsertedRun = comes;
        }
        return runs;
    }

    void removeRowsNotIn(const QHash<Key, int>& wantedRows)
    {
        // From the end, so the rows before a run keep their numbers.
        for (int row = int(m_keys.size()) - 1; row >= 0;) {
            if (wantedRows.contains(m_keys.at(row))) {
                --row;
                continue;
            }
            int first = row;
            while (first > 0 && !wantedRows.contains(m_keys.at(first - 1)))
                --first;
            beginRemoveRows({}, first, row);
            m_items.remove(first, row - first + 1);
            m_keys.remove(first, row - first + 1);
            endRemoveRows();
            row = first - 1;
        }
    }

    void putInOrderOf(const QHash<Key, int>& wantedRows)
    {
        const auto wantedAt = [&](int row) { return wantedRows.value(m_keys.at(row)); };
        bool inOrder = true;
        for (int row = 1; row < m_keys.size() && inOrder; ++row)
            inOrder = wantedAt(row - 1) < wantedAt(row);
        if (inOrder)
            return;
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        QList<int> order(m_keys.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return wantedAt(a) < wantedAt(b); });
        QList<int> newRowOf(m_keys.size());
        QList<Item> sorted;
        sorted.reserve(m_items.size());
        QList<Key> sortedKeys;
        sortedKeys.reserve(m_keys.size());
        for (int row = 0; row < order.size(); ++row) {
            newRowOf[order[row]] = row;
            sorted.append(m_items.at(order[row]));
            sortedKeys.append(m_keys.at(order[row]));
        }
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& old : from)
            to.append(index(newRowOf[old.row()], old.column()));
        m_items = std::move(sorted);
        m_keys = std::move(sortedKeys);
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // The rows left are those of `wanted` that were there before, in its order: what stands between
    // them comes in.
    void insertRowsOf(const QList<Item>& wanted, const QList<Key>& wantedKeys)
    {
        for (int row = 0; row < wanted.size();) {
            const bool hasNext = row < m_keys.size();
            if (hasNext && m_keys.at(row) == wantedKeys.at(row)) {
                ++row;
                continue;
            }
            int end = row;
            while (end < wanted.size() && !(hasNext && wantedKeys.at(end) == m_keys.at(row)))
                ++end;
            beginInsertRows({}, row, end - 1);
            // In place: the rows after move along, and only the new ones are copies.
            m_items.insert(row, end - row, wanted.at(row));
            m_keys.insert(row, end - row, wantedKeys.at(row));
            for (int at = row + 1; at < end; ++at) {
                m_items[at] = wanted.at(at);
                m_keys[at] = wantedKeys.at(at);
            }
            endInsertRows();
            row = end;
        }
    }

    // The rows stand for the wanted items one by one: the items are taken over, and the rows whose
    // item changed say so.
    void announceChanges(QList<Item> wanted)
    {
        QList<std::pair<int, int>> changed;
        for (int row = 0; row < wanted.size();) {
            if (m_items.at(row) == wanted.at(row)) {
                ++row;
                continue;
            }
            int last = row;
            while (last + 1 < wanted.size() && !(m_items.at(last + 1) == wanted.at(last + 1)))
                ++last;
            changed.append({ row, last });
            row = last + 1;
        }
        m_items = std::move(wanted);
        for (const auto& [first, last] : std::as_const(changed))
            emit dataChanged(index(first), index(last));
    }

    QList<Item> m_items;
    // The key of each row, and the row of each key.
    QList<Key> m_keys;
    QHash<Key, int> m_rows;
};
