#pragma once

#include "ui/common/RowListView.h"

#include <functional>

// Paints one entry of the History page: a rounded card whose header shows the date, the time, the model,
// a line of the text (while collapsed), the length, whether a recording is kept, and the buttons to
// expand and to delete. Under the header of an open row the page's section widget stands, as tall as
// the page says.
class HistoryRowDelegate : public RowDelegate
{
    Q_OBJECT
public:
    enum Button
    {
        deleteButton,
        expandButton,
        // The rest of the header, which opens and closes the row too.
        header,
    };

    // How much of an open row's section shows under its header, for a card `width` wide; 0 for none.
    using SectionExtent = std::function<int(const QModelIndex& index, int width)>;

    explicit HistoryRowDelegate(SectionExtent sectionExtent, QObject* parent = nullptr);

    // The card of the row at `rowRect`, inside the list's margins and the gaps between rows.
    static QRect cardRect(const QRect& rowRect, const QModelIndex& index);
    // Where the section widget stands in the row.
    QRect sectionRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QList<RowButton> buttons(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Tells the list that the row of `index` changed its height.
    void rowHeightChanged(const QModelIndex& index) { emit sizeHintChanged(index); }

private:
    struct Layout;
    Layout layOut(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    int headerHeight(const QFont& font, bool expanded) const;

    SectionExtent m_sectionExtent;
};
