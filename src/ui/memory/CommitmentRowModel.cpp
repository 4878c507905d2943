/*
 * Derives the texts and menus of a task row from a Commitment. The constructor copies the task and
 * fills the fields once, so a model is a snapshot and a changed task needs a new one. The static
 * functions hold the wording, and accessibleTextOf joins the same strings that the fields get, so
 * spoken and visible text agree.
 */
#include "ui/memory/CommitmentRowModel.h"

#include "services/memory/CommitmentStore.h"

#include <QStringList>

CommitmentRowModel::CommitmentRowModel(const Commitment& task)
    : commitment(task)
    , isCompleted(task.status == CommitmentStatus::completed)
{
    toggleSymbol = isCompleted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
    toggleText = menuItemText(MenuItem::toggle, isCompleted);
    statusText = statusTextOf(task);
    dueText = dueTextOf(task);
    quoteText = quoteTextOf(task);
    // A dismissed task gets no Dismiss item, while a completed one still does. The context menu
    // leaves it out whatever the status.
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
        // A completed task may carry no completion time and then reads plain "Done".
        if (task.completedAt)
            return QStringLiteral("Done ") + commitmentDateFormatter().string(*task.completedAt);
        return QStringLiteral("Done");
    case CommitmentStatus::dismissed:
        return QStringLiteral("Dismissed");
    }
    return {};
}

std::optional<QString> CommitmentRowModel::dueTextOf(const Commitment& task)
{
    if (task.status == CommitmentStatus::open && task.dueHint)
        return QStringLiteral("due ") + commitmentDateFormatter().string(*task.dueHint);
    return std::nullopt;
}

// The comparison is exact: a sentence that differs from the title by one capital or a full stop is
// still quoted.
std::optional<QString> CommitmentRowModel::quoteTextOf(const Commitment& task)
{
    if (task.rawSentence != task.title)
        return QStringLiteral("“") + task.rawSentence + QStringLiteral("”");
    return std::nullopt;
}

// An open task with a due day and its own sentence reads as title, "Added …", "due …" and the
// quoted sentence; a part that is absent leaves no empty place between commas.
QString CommitmentRowModel::accessibleTextOf(const Commitment& task)
{
    QStringList parts { task.title, statusTextOf(task) };
    if (const std::optional<QString> due = dueTextOf(task))
        parts << *due;
    if (const std::optional<QString> quote = quoteTextOf(task))
        parts << *quote;
    return parts.join(QStringLiteral(", "));
}
