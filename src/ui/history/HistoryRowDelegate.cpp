/*
 * Measures, lays out and paints a history row from the roles of HistoryListModel. sizeHint
 * reserves the height, and layOut then divides the rectangle the view gives back into card,
 * header, texts, symbols and buttons. paint, buttons and sectionRect all start from layOut, so
 * what is drawn, what can be clicked and where the section widget stands agree. The heights in
 * sizeHint, headerHeight, cardRect and layOut depend on each other and have to be changed
 * together.
 */
#include "ui/history/HistoryRowDelegate.h"

#include "ui/common/ViewStyle.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryRowModel.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace {

// Around the cards, and between two of them.
constexpr int kListMargin = 24;
constexpr int kRowGap = 12;
constexpr int kRowRadius = 12;
constexpr int kHeaderPaddingX = 16;
constexpr int kHeaderPaddingY = 12;
constexpr int kHeaderSpacing = 12;
constexpr int kLineSpacing = 4;
constexpr int kWhenSpacing = 6;
constexpr int kButtonSide = 24;
constexpr int kButtonSymbol = 14;
constexpr int kAudioSymbol = 12;
constexpr int kBadgePaddingX = 4;
constexpr int kBadgePaddingY = 1;
constexpr qreal kBadgeRadius = 6;
constexpr int kCaptionPoints = 10;
constexpr int kBadgePoints = 9;
// A line of the preview holds no more than a row this wide shows.
constexpr qsizetype kPreviewCharacters = 400;

QFont captionFont(const QFont& base)
{
    return ViewStyle::scaledFont(base, kCaptionPoints);
}

QFont badgeFont(const QFont& base)
{
    return ViewStyle::scaledFont(base, kBadgePoints, QFont::DemiBold);
}

// The badge's height counts even for a row without one, so the line is equally high with and
// without a model name.
int whenLineHeight(const QFont& base)
{
    return qMax(QFontMetrics(captionFont(base)).height(), QFontMetrics(badgeFont(base)).height() + 2 * kBadgePaddingY);
}

// Cutting first bounds the work on a long text. Both kinds of line break become spaces, since
// either would start a second line when painted.
QString previewLine(const QString& text)
{
    QString line = text.left(kPreviewCharacters);
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QChar::LineSeparator, QLatin1Char(' '));
    return line;
}

} // namespace

// Rectangles in the coordinates of option.rect. `audio` stays a default, invalid rectangle when
// the row has no recording, and paint relies on that.
struct HistoryRowDelegate::Layout
{
    QRect card;
    QRect header;
    QRect texts;
    QRect duration;
    QRect audio;
    QRect expand;
    QRect remove;
};

HistoryRowDelegate::HistoryRowDelegate(SectionExtent sectionExtent, QObject* parent)
    : RowDelegate(parent)
    , m_sectionExtent(std::move(sectionExtent))
{ }

// `index` must be valid, since its model is asked for the row count. A row 600 wide holds a card
// of 552. The first row has 24 above its card and the last 24 below; the others have 12 below and
// nothing above, so a gap is not counted twice.
QRect HistoryRowDelegate::cardRect(const QRect& rowRect, const QModelIndex& index)
{
    const int top = index.row() == 0 ? kListMargin : 0;
    const int bottom = index.row() == index.model()->rowCount() - 1 ? kListMargin : kRowGap;
    return rowRect.adjusted(kListMargin, top, -kListMargin, -bottom);
}

// With a date line of 14 and a body font of 17, a collapsed header is 24 + (14 + 4 + 17) = 59
// high. Expanded, the texts need just 14, so the button's 24 decides and the header is 48.
int HistoryRowDelegate::headerHeight(const QFont& font, bool expanded) const
{
    // The preview line shows only while the row is collapsed.
    int texts = whenLineHeight(font);
    if (!expanded)
        texts += kLineSpacing + QFontMetrics(font).height();
    return 2 * kHeaderPaddingY + qMax(texts, kButtonSide);
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = rowWidth(option);
    const bool expanded = index.data(HistoryListModel::ExpandedRole).toBool();
    // The same margins as in cardRect, which takes them off again; if the two differ, the card no
    // longer fits its header and section.
    const int top = index.row() == 0 ? kListMargin : 0;
    const int bottom = index.row() == index.model()->rowCount() - 1 ? kListMargin : kRowGap;
    // The section is measured for the card's width, not the row's. An empty function counts as no
    // section.
    const int section = m_sectionExtent ? m_sectionExtent(index, width - 2 * kListMargin) : 0;
    return { width, top + headerHeight(option.font, expanded) + section + bottom };
}

// Works from the right edge inwards, each part taking its place left of the one before, and gives
// the texts what remains. For a card from 24 to 575 the delete button starts at 536, the expand
// button at 500 and the audio symbol at 476. Without a recording the duration moves up and ends at
// 488 instead of 464.
HistoryRowDelegate::Layout HistoryRowDelegate::layOut(
    const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Layout layout;
    layout.card = cardRect(option.rect, index);
    const bool expanded = index.data(HistoryListModel::ExpandedRole).toBool();
    layout.header = QRect(layout.card.topLeft(), QSize(layout.card.width(), headerHeight(option.font, expanded)));
    const int middle = layout.header.center().y();
    // QRect::right() is the last pixel inside, so 1 is added to get the edge itself.
    int right = layout.header.right() + 1 - kHeaderPaddingX;
    layout.remove = QRect(right - kButtonSide, middle - kButtonSide / 2, kButtonSide, kButtonSide);
    right = layout.remove.left() - kHeaderSpacing;
    layout.expand = QRect(right - kButtonSide, middle - kButtonSide / 2, kButtonSide, kButtonSide);
    right = layout.expand.left() - kHeaderSpacing;
    if (index.data(HistoryListModel::HasAudioRole).toBool()) {
        layout.audio = QRect(right - kAudioSymbol, middle - kAudioSymbol / 2, kAudioSymbol, kAudioSymbol);
        right = layout.audio.left() - kHeaderSpacing;
    }
    const QFontMetrics caption(captionFont(option.font));
    // Measured in the caption font that paint uses for it, so the text fits its rectangle.
    const int durationWidth = caption.horizontalAdvance(index.data(HistoryListModel::DurationTextRole).toString());
    layout.duration = QRect(right - durationWidth, middle - caption.height() / 2, durationWidth, caption.height());
    right = layout.duration.left() - kHeaderSpacing;
    // The same sum as in headerHeight, here without the padding and the minimum for the buttons.
    int texts = whenLineHeight(option.font);
    if (!expanded)
        texts += kLineSpacing + QFontMetrics(option.font).height();
    const int left = layout.header.left() + kHeaderPaddingX;
    // In a very narrow row nothing may be left, and the width stops at 0 rather than going
    // negative.
    layout.texts = QRect(left, middle - texts / 2, qMax(0, right - left), texts);
    return layout;
}

QRect HistoryRowDelegate::sectionRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Layout layout = layOut(option, index);
    // Inside the card's outline, under the divider.
    const int top = layout.header.bottom() + 2;
    // The divider and the card's bottom outline come out of the section's extent: an extent of 200
    // leaves the widget 198. For a closed row the difference is -2, which becomes 0.
    return QRect(layout.card.left() + 1, top, layout.card.width() - 2, qMax(0, layout.card.bottom() - top));
}

QList<RowButton> HistoryRowDelegate::buttons(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Layout layout = layOut(option, index);
    const bool expanded = index.data(HistoryListModel::ExpandedRole).toBool();
    // The header's rectangle also covers the two buttons, so it stands last and a search from the
    // front meets them first.
    return { { deleteButton, layout.remove, QStringLiteral("Delete") },
        { expandButton, layout.expand, HistoryRowModel::expandText(expanded) }, { header, layout.header, QString() } };
}

void HistoryRowDelegate::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The section widget is the row's editor; placed from the same layout as the painting, it
    // stays under the divider.
    editor->setGeometry(sectionRect(option, index));
}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Layout layout = layOut(option, index);
    const QPalette& palette = option.palette;
    const QColor secondary = ViewStyle::secondaryLabel(palette);
    const bool expanded = index.data(HistoryListModel::ExpandedRole).toBool();
    // The view paints its rows with one painter, so the pens, fonts and hints set below are undone
    // by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The card, outlined in the accent colour while it is the selected row, and ringed where the
    // keyboard stands.
    const QRectF shape = QRectF(layout.card).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->setPen(
        QPen(selected ? ViewStyle::withAlpha(ViewStyle::accent(palette), 0.6) : ViewStyle::fill(palette, 0.08), 1.0));
    painter->setBrush(ViewStyle::withAlpha(palette.color(QPalette::Base), 0.5));
    painter->drawRoundedRect(shape, kRowRadius, kRowRadius);
    if (hasKeyboardFocus(option)) {
        painter->setPen(QPen(ViewStyle::accent(palette), 2.0));
        painter->setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 to each side of its path, so the ring is drawn 1 further in to
        // stay within the card, with its radius reduced to match.
        painter->drawRoundedRect(QRectF(layout.card).adjusted(1, 1, -1, -1), kRowRadius - 1, kRowRadius - 1);
    }
    // With no section the card ends where the header does, and there is no divider.
    if (layout.card.bottom() > layout.header.bottom() + 1) {
        painter->setPen(QPen(ViewStyle::separator(palette), 1.0));
        // The half pixel puts the line on a single row of pixels: a header ending at 58 gives
        // 59.5, which fills row 59, and sectionRect starts at 60.
        const qreal y = layout.header.bottom() + 1.5;
        painter->drawLine(QPointF(layout.card.left() + 1, y), QPointF(layout.card.right(), y));
    }

    // When and by which model.
    const QFont caption = captionFont(option.font);
    const int whenHeight = whenLineHeight(option.font);
    const QRect when(layout.texts.left(), layout.texts.top(), layout.texts.width(), whenHeight);
    painter->setFont(caption);
    painter->setPen(secondary);
    // Runs along the line: date and time each get the width still left, and the badge starts where
    // they end.
    int x = when.left();
    for (const QString& text : { index.data(HistoryListModel::DateTextRole).toString(),
             index.data(HistoryListModel::TimeTextRole).toString() })
        x += paintTextLine(painter, text, QRect(x, when.top(), when.right() + 1 - x, when.height())) + kWhenSpacing;
    const QVariant badge = index.data(HistoryListModel::ModelBadgeRole);
    // Leaves the badge out when hardly more than its padding would fit. With the line ending at
    // 300, a badge at 291 has 2 pixels for its name, and at 292 it is dropped.
    if (badge.isValid() && x < when.right() - 2 * kBadgePaddingX) {
        const QFont badgeText = badgeFont(option.font);
        const QFontMetrics badgeMetrics(badgeText);
        const int room = when.right() + 1 - x - 2 * kBadgePaddingX;
        const QString name = badgeMetrics.elidedText(badge.toString(), Qt::ElideRight, room);
        const int height = badgeMetrics.height() + 2 * kBadgePaddingY;
        // As wide as the shortened name, so the capsule closes around what is shown.
        const QRect capsule(
            x, when.center().y() - height / 2, badgeMetrics.horizontalAdvance(name) + 2 * kBadgePaddingX, height);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ViewStyle::fill(palette, 0.08));
        painter->drawRoundedRect(QRectF(capsule), kBadgeRadius, kBadgeRadius);
        painter->setFont(badgeText);
        painter->setPen(secondary);
        painter->drawText(capsule, Qt::AlignCenter, name);
    }

    // A line of the text, while collapsed.
    if (!expanded) {
        const QFontMetrics body(option.font);
        // Takes the space that headerHeight added for a collapsed row.
        const QRect line(layout.texts.left(), when.bottom() + 1 + kLineSpacing, layout.texts.width(), body.height());
        painter->setFont(option.font);
        painter->setPen(ViewStyle::primary(palette));
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
            body.elidedText(previewLine(index.data(Qt::DisplayRole).toString()), Qt::ElideRight, line.width()));
    }

    // The length, the recording and the buttons.
    painter->setFont(caption);
    painter->setPen(secondary);
    painter->drawText(
        layout.duration, Qt::AlignRight | Qt::AlignVCenter, index.data(HistoryListModel::DurationTextRole).toString());
    // May be null; the texts are still painted then, but the symbols, which are made for a widget,
    // are left out.
    const QWidget* widget = option.widget;
    if (layout.audio.isValid() && widget)
        painter->drawPixmap(layout.audio,
            ViewStyle::symbolPixmap(widget, QStringLiteral("waveform"), kAudioSymbol, ViewStyle::accent(palette)));
    // Taken from buttons(), so the symbols stand in the rectangles that answer clicks.
    const QList<RowButton> shown = buttons(option, index);
    for (const RowButton& button : shown) {
        if (button.id == header)
            continue;
        // Before the symbol, which has to lie on top of it.
        paintButtonBackdrop(painter, option, index, button);
        if (!widget)
            continue;
        const QString symbol
            = button.id == expandButton ? HistoryRowModel::chevronSymbolFor(expanded) : QStringLiteral("trash");
        const QColor colour = button.id == expandButton ? secondary : ViewStyle::withAlpha(ViewStyle::systemRed(), 0.8);
        // QRect::center() rounds down for an even side, hence the 1 taken off the half. A button
        // from 536 to 559 has its centre at 547, and the symbol starts at 541, with 5 pixels free
        // on either side.
        const QRect icon(button.rect.center() - QPoint(kButtonSymbol / 2 - 1, kButtonSymbol / 2 - 1),
            QSize(kButtonSymbol, kButtonSymbol));
        painter->drawPixmap(icon, ViewStyle::symbolPixmap(widget, symbol, kButtonSymbol, colour));
    }
    painter->restore();
}
