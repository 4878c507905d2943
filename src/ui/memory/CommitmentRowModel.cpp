#include "ui/memory/CommitmentRowModel.h"

#include "services/memory/CommitmentStore.h"

CommitmentRowModel::CommitmentRowModel(const Commitment& task)
    : commitment(task)
    , isCompleted(task.status == CommitmentStatus::completed)
{
    toggleSymbol = isCompleted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
    toggleText = menuItemText(MenuItem::toggle, isCompleted);
    statusText = statusTextOf(task);
    if (task.status == CommitmentStatus::open && task.dueHint)
        dueText = QStringLiteral("due ") + commitmentDateFormatter().string(*task.dueHint);
    if (task.rawSentence != task.title)
        quoteText = QStringLiteral("“") + task.rawSentence + QStringLiteral("”");
    actionsMenu = { MenuItem::toggle, MenuItem::copy, MenuItem::divider };
    if (task.status != CommitmentStatus::dismissed)
        actionsMenu << MenuItem::dismiss;
    actionsMenu << MenuItem::remove;
    contextMenu = { MenuItem::toggle, MenuItem::copy, MenuItem::divider, MenuItem::remove };
}

QString CommitmentRowModel::menuItemText(MenuItem item, bool completed)
{
    switch (item) {
    case MenuItem::toggle:
        return completed ? QStringLiteral("Mark as not done") : QStringLiteral("Mark as done");
    case MenuItem::copy:
        return QStringLiteral("Copy task");
    case MenuItem::divider:
        return {};
    case MenuItem::dismiss:
        return QStringLiteral("Dismiss");
    case MenuItem::remove:
        return QStringLiteral("Delete");
    }
    return {};
}

QString CommitmentRowModel::statusTextOf(const Commitment& task)
{
    switch (task.status) {
    case CommitmentStatus::open:
        return QStringLiteral("Added ") + commitmentDateFormatter().string(task.createdAt);
    case CommitmentStatus::completed:
        if (task.completedAt)
            return QStringLiteral("Done ") + commitmentDateFormatter().string(*task.completedAt);
        return QStringLiteral("Done");
    case CommitmentStatus::dismissed:
        return QStringLiteral("Dismissed");
    }
    return {};
}
