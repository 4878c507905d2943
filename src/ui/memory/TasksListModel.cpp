/*
 * Answers each role for one task, leaving nearly all wording to CommitmentRowModel so that texts
 * are not composed here.
 */
#include "ui/memory/TasksListModel.h"

#include "ui/memory/CommitmentRowModel.h"

namespace {

// Absent text becomes an invalid QVariant, which a view can tell apart from an empty string.
QVariant optionalText(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace

QVariant TasksListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Commitment& task = itemAt(index.row());
    // A dismissed task counts as not completed here, just like an open one, and this also picks
    // the toggle's wording.
    const bool completed = task.status == CommitmentStatus::completed;
    switch (role) {
    case Qt::DisplayRole:
        return task.title;
    case Qt::AccessibleTextRole:
        return CommitmentRowModel::accessibleTextOf(task);
    case IdRole:
        return task.id;
    case CompletedRole:
        return completed;
    case StatusTextRole:
        return CommitmentRowModel::statusTextOf(task);
    case DueTextRole:
        return optionalText(CommitmentRowModel::dueTextOf(task));
    case QuoteTextRole:
        return optionalText(CommitmentRowModel::quoteTextOf(task));
    case ToggleTextRole:
        return CommitmentRowModel::menuItemText(CommitmentRowModel::MenuItem::toggle, completed);
    default:
        return {};
    }
}
