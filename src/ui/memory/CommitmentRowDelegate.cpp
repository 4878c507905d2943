/*
 * Measures and paints a task row and tells where its buttons lie, without a widget per row. layOut
 * turns a row rectangle, a font and a model index into rectangles and wrapped lines; sizeHint,
 * buttons and paint all work from it, so heights, click targets and drawing agree. Texts and state
 * are read from the index through the TasksListModel roles. sizeHint runs layOut when a row's
 * width, title, quote or completion differs from the last measurement, and otherwise answers from
 * m_heights.
 */
#include "ui/memory/CommitmentRowDelegate.h"

#include "ui/common/TextLines.h"
#include "ui/common/ViewStyle.h"
#include "ui/memory/CommitmentRowModel.h"
#include "ui/memory/TasksListModel.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kRowPaddingX = 10;
constexpr int kRowPaddingY = 8;
constexpr int kRowSpacing = 10;
constexpr int kToggleSide = 24;
constexpr int kToggleSymbol = 20;
constexpr int kMenuWidth = 22;
constexpr int kMenuSymbol = 16;
constexpr int kTextSpacing = 3;
constexpr int kStateSpacing = 6;
constexpr int kQuoteLines = 2;
constexpr qreal kRowCornerRadius = 8;
// Between two rows, and above the first and below the last.
constexpr int kRowGap = 6;
constexpr int kListPadding = 2;

// Both layOut and paint take the title's font from here; lines wrapped for one font and drawn in
// another could overrun the text width.
QFont titleFont(const QFont& base, bool completed)
{
    QFont font = base;
    font.setStrikeOut(completed);
    return font;
}

QFont stateFont(const QFont& base)
{
    return ViewStyle::scaledFont(base, 10);
}

QFont quoteFont(const QFont& base)
{
    return ViewStyle::scaledFont(base, 11);
}

} // namespace

// Rectangles are in the coordinates of the rect given to layOut. The title and quote are already
// wrapped, and the quote is empty when the row shows no sentence.
struct CommitmentRowDelegate::Layout
{
    QRect card;
    QRect toggle;
    QRect menu;
    QRect texts;
    QStringList title;
    QStringList quote;
};

// Works inwards from the card's edges. In a row 400 wide starting at x 0, the toggle covers 10 to
// 33, the menu button starts at 400 - 10 - 22 = 368, and the texts start at 34 + 10 = 44 and are
// 368 - 10 - 44 = 314 wide. The height of the texts does not depend on the height of rect, so
// sizeHint can pass 0.
CommitmentRowDelegate::Layout CommitmentRowDelegate::layOut(
    const QRect& rect, const QFont& font, const QModelIndex& index) const
{
    Layout layout;
    const int top = index.row() == 0 ? kListPadding : 0;
    const int bottom = index.row() == index.model()->rowCount() - 1 ? kListPadding : kRowGap;
    layout.card = rect.adjusted(0, top, 0, -bottom);
    layout.toggle
        = QRect(layout.card.left() + kRowPaddingX, layout.card.top() + kRowPaddingY, kToggleSide, kToggleSide);
    layout.menu = QRect(
        layout.card.right() + 1 - kRowPaddingX - kMenuWidth, layout.card.top() + kRowPaddingY, kMenuWidth, kMenuWidth);
    const int left = layout.toggle.right() + 1 + kRowSpacing;
    // In a row 60 wide this would come to 28 - 10 - 44 = -26; the texts then get a width of 1.
    const int width = qMax(1, layout.menu.left() - kRowSpacing - left);
    const bool completed = index.data(TasksListModel::CompletedRole).toBool();
    layout.title = wrappedTextLines(index.data(Qt::DisplayRole).toString(), titleFont(font, completed), width, 0);
    if (const QVariant quote = index.data(TasksListModel::QuoteTextRole); quote.isValid())
        layout.quote = wrappedTextLines(quote.toString(), quoteFont(font), width, kQuoteLines);
    // paint moves down by these same steps, so the two must change together. Two title lines of
    // 16, a state line of 13 and two quote lines of 14 give 32 + 3 + 13 + 3 + 28 = 79.
    int height = int(layout.title.size()) * QFontMetrics(titleFont(font, completed)).lineSpacing() + kTextSpacing
        + QFontMetrics(stateFont(font)).height();
    if (!layout.quote.isEmpty())
        height += kTextSpacing + int(layout.quote.size()) * QFontMetrics(quoteFont(font)).lineSpacing();
    layout.texts = QRect(left, layout.card.top() + kRowPaddingY, width, height);
    return layout;
}

QSize CommitmentRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = rowWidth(option);
    const QUuid id = index.data(TasksListModel::IdRole).toUuid();
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString quote = index.data(TasksListModel::QuoteTextRole).toString();
    const bool completed = index.data(TasksListModel::CompletedRole).toBool();
    const int top = index.row() == 0 ? kListPadding : 0;
    const int bottom = index.row() == index.model()->rowCount() - 1 ? kListPadding : kRowGap;
    // An id seen for the first time gets an entry of width 0, which fails the comparison for a
    // real width and is then filled. layOut does not touch m_heights, so the reference holds while
    // it runs.
    Measured& known = m_heights[id];
    if (known.width != width || known.title != title || known.quote != quote || known.completed != completed) {
        const Layout layout = layOut(QRect(0, 0, width, 0), option.font, index);
        known = { width, title, quote, completed, 2 * kRowPaddingY + qMax(layout.texts.height(), kToggleSide) };
    }
    // The end paddings stay out of the stored height, so a row that becomes the first or last
    // needs no new measurement: a card 95 high takes 101 in the middle and 103 as the first of
    // several.
    return { width, top + known.height + bottom };
}

QList<RowButton> CommitmentRowDelegate::buttons(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Layout layout = layOut(option.rect, option.font, index);
    return { { toggleButton, layout.toggle, index.data(TasksListModel::ToggleTextRole).toString() },
        { menuButton, layout.menu, QStringLiteral("Actions") } };
}

void CommitmentRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Layout layout = layOut(option.rect, option.font, index);
    const QPalette& palette = option.palette;
    const QColor secondary = ViewStyle::secondaryLabel(palette);
    const bool completed = index.data(TasksListModel::CompletedRole).toBool();
    const bool hovering = isRowHovered(option, index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // One path serves the hover fill, the selection tint and the focus ring, painted in that order
    // so the later ones lie on top.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(layout.card).adjusted(0.5, 0.5, -0.5, -0.5), kRowCornerRadius, kRowCornerRadius);
    painter->fillPath(shape, ViewStyle::fill(palette, CommitmentRowModel::fillOpacity(hovering)));
    if (option.state.testFlag(QStyle::State_Selected))
        painter->fillPath(shape, ViewStyle::withAlpha(ViewStyle::accent(palette), 0.12));
    if (hasKeyboardFocus(option))
        painter->strokePath(shape, QPen(ViewStyle::accent(palette), 2));

    const QWidget* widget = option.widget;
    paintButtonBackdrop(painter, option, index, { toggleButton, layout.toggle, {} });
    if (widget) {
        const QString symbol = completed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
        // center() rounds down for an even side, hence the - 1: a toggle from 10 to 33 has its
        // centre at 21, so the symbol covers 12 to 31, two pixels clear on both sides.
        const QRect icon(layout.toggle.center() - QPoint(kToggleSymbol / 2 - 1, kToggleSymbol / 2 - 1),
            QSize(kToggleSymbol, kToggleSymbol));
        painter->drawPixmap(icon,
            ViewStyle::symbolPixmap(widget, symbol, kToggleSymbol, completed ? ViewStyle::systemGreen() : secondary));
    }

    // The title, struck through and dimmed once done.
    const QFont title = titleFont(option.font, completed);
    const QFontMetrics titleMetrics(title);
    painter->setFont(title);
    painter->setPen(completed ? secondary : ViewStyle::primary(palette));
    int y = layout.texts.top();
    for (const QString& line : layout.title) {
        painter->drawText(QRect(layout.texts.left(), y, layout.texts.width(), titleMetrics.lineSpacing()),
            Qt::AlignLeft | Qt::AlignVCenter, line);
        y += titleMetrics.lineSpacing();
    }

    // The state line: the status, and the due day in orange.
    y += kTextSpacing;
    const QFont state = stateFont(option.font);
    const QFontMetrics stateMetrics(state);
    painter->setFont(state);
    int x = layout.texts.left();
    // Draws one piece and moves x on by what paintTextLine returns plus the spacing; the next
    // piece gets the room left up to the text edge. From 44, with 80 returned, the dot starts at
    // 130.
    const auto part = [&](const QString& text, const QColor& colour) {
        painter->setPen(colour);
        x += paintTextLine(painter, text, QRect(x, y, layout.texts.right() + 1 - x, stateMetrics.height()))
            + kStateSpacing;
    };
    part(index.data(TasksListModel::StatusTextRole).toString(), secondary);
    if (const QVariant due = index.data(TasksListModel::DueTextRole); due.isValid()) {
        part(QStringLiteral("·"), secondary);
        part(due.toString(), ViewStyle::systemOrange());
    }
    y += stateMetrics.height();

    // The sentence it was heard in, two lines at most.
    if (!layout.quote.isEmpty()) {
        y += kTextSpacing;
        const QFont quote = quoteFont(option.font);
        const QFontMetrics quoteMetrics(quote);
        painter->setFont(quote);
        painter->setPen(secondary);
        for (const QString& line : layout.quote) {
            painter->drawText(QRect(layout.texts.left(), y, layout.texts.width(), quoteMetrics.lineSpacing()),
                Qt::AlignLeft | Qt::AlignVCenter, line);
            y += quoteMetrics.lineSpacing();
        }
    }

    // The actions, dim until the pointer is over the row.
    paintButtonBackdrop(painter, option, index, { menuButton, layout.menu, {} });
    if (widget) {
        const QColor ellipsis = ViewStyle::withAlpha(secondary, CommitmentRowModel::menuOpacity(hovering));
        const QRect icon(
            layout.menu.center() - QPoint(kMenuSymbol / 2 - 1, kMenuSymbol / 2 - 1), QSize(kMenuSymbol, kMenuSymbol));
        painter->drawPixmap(icon, ViewStyle::symbolPixmap(widget, QStringLiteral("ellipsis"), kMenuSymbol, ellipsis));
    }
    painter->restore();
}
