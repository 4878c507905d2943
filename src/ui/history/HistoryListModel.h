#pragma once

#include "services/records/TranscriptionHistoryItem.h"
#include "ui/common/KeyedListModel.h"

#include <QUuid>
#include <optional>

// The History page's rows: the items the search shows, in the store's order, each id once, with the
// one expanded row and the one being transcribed again. What each row reads comes from its roles.
class HistoryListModel : public KeyedListModel<TranscriptionHistoryItem, QUuid>
{
public:
    enum Role
    {
        IdRole = Qt::UserRole + 1,
        DateTextRole,
        TimeTextRole,
        // The transcription model's name; none when the record names none.
        ModelBadgeRole,
        DurationTextRole,
        HasAudioRole,
        ExpandedRole,
        RetranscribingRole,
    };

    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setExpandedItem(const std::optional<QUuid>& id);
    void setRetranscribingItem(const std::optional<QUuid>& id);

protected:
    QUuid keyOf(const TranscriptionHistoryItem& item) const override { return item.id; }

private:
    // The row of `id` is read anew.
    void rowOfChanged(const std::optional<QUuid>& id);

    std::optional<QUuid> m_expanded;
    std::optional<QUuid> m_retranscribing;
};
