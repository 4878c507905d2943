#pragma once

#include "ui/common/RowListView.h"

#include <QHash>
#include <QUuid>

// Paints one task on the tasks page: its completion toggle, title, state line, the sentence it was
// heard in, and an actions button that stays dim until the pointer is over the row, all on a faint
// rounded fill that deepens under the pointer.
class CommitmentRowDelegate : public RowDelegate
{
    Q_OBJECT
public:
    enum Button
    {
        toggleButton,
        menuButton,
    };

    using RowDelegate::RowDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QList<RowButton> buttons(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Layout;
    // The parts of the row at `rect`, its texts in `font`.
    Layout layOut(const QRect& rect, const QFont& font, const QModelIndex& index) const;

    struct Measured
    {
        int width = 0;
        QString title;
        QString quote;
        bool completed = false;
        int height = 0;
    };
    // The heights of the rows as last measured: a long list is laid out again on every change, and
    // a row's wrapped texts are what cost.
    mutable QHash<QUuid, Measured> m_heights;
};
