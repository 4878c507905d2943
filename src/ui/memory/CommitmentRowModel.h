#pragma once

#include "services/memory/Commitment.h"

#include <QList>
#include <QString>
#include <optional>

// What one task row shows and offers: its toggle, texts and the items of its two menus.
struct CommitmentRowModel
{
    enum class MenuItem
    {
        toggle,
        copy,
        divider,
        dismiss,
        remove,
    };

    static constexpr double kMenuOpacity = 0.45;
    static constexpr double kMenuHoverOpacity = 1.0;
    static constexpr double kFillOpacity = 0.03;
    static constexpr double kFillHoverOpacity = 0.06;

    explicit CommitmentRowModel(const Commitment& commitment);

    Commitment commitment;
    bool isCompleted = false;
    // "checkmark.circle.fill" when done, else "circle".
    QString toggleSymbol;
    // The toggle's tooltip and the menus' first item.
    QString toggleText;
    QString statusText;
    // "due " and the date, only for an open task with a due day.
    std::optional<QString> dueText;
    // The sentence in curly quotes, only when it differs from the title.
    std::optional<QString> quoteText;
    QList<MenuItem> actionsMenu;
    QList<MenuItem> contextMenu;

    static QString menuItemText(MenuItem item, bool completed);
    static double menuOpacity(bool hovering) { return hovering ? kMenuHoverOpacity : kMenuOpacity; }
    static double fillOpacity(bool hovering) { return hovering ? kFillHoverOpacity : kFillOpacity; }
    // "Added …", "Done …", "Done" or "Dismissed".
    static QString statusTextOf(const Commitment& commitment);
    static std::optional<QString> dueTextOf(const Commitment& commitment);
    static std::optional<QString> quoteTextOf(const Commitment& commitment);
    // What a screen reader says of the row: the title, the state line and the sentence.
    static QString accessibleTextOf(const Commitment& commitment);
};
