#pragma once

#include "services/memory/Commitment.h"
#include "ui/common/KeyedListModel.h"

#include <QUuid>

// The tasks page's rows: the tasks the filter and the question show, in the page's order, each read
// through its roles as one row shows it.
class TasksListModel : public KeyedListModel<Commitment, QUuid>
{
public:
    enum Role
    {
        IdRole = Qt::UserRole + 1,
        CompletedRole,
        StatusTextRole,
        // "due " and the date, only for an open task with a due day.
        DueTextRole,
        // The sentence in curly quotes, only when it differs from the title.
        QuoteTextRole,
        // The toggle's tooltip: "Mark as done" or "Mark as not done".
        ToggleTextRole,
    };

    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    QUuid keyOf(const Commitment& commitment) const override { return commitment.id; }
};
