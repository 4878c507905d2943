/*
 * Measures and paints the rows of a history grouped by day, with no widget per row. An entry
 * without an item is a heading, any other a card. For cards, sizeHint, paint and buttons all go
 * through layOut, so the reserved height, the drawing and the button areas agree. layOut gets the
 * text's height from textHeight, which keeps each item's wrapped line counts and blends between
 * cut and whole by the row's openness. The caches are mutable because const methods fill them;
 * they hold for one font and are dropped when another is asked for.
 */
#include "ui/main/home/CompactTranscriptionRowDelegate.h"

#include "ui/common/RowOpenness.h"
#include "ui/common/TextLines.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/home/CompactTranscriptionRowModel.h"
#include "ui/main/home/HomeListModel.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

constexpr int kCompactRowPadding = 16;
constexpr int kCompactRowRadius = 12;
// Room under the card for its shadow.
constexpr int kRowShadow = 2;
// Between two rows of the list.
constexpr int kRowGap = 12;
constexpr int kTextSpacing = 4;
constexpr int kButtonsSpacing = 12;
constexpr int kMetadataSpacing = 12;
constexpr int kPairSpacing = 4;
constexpr int kMetadataSymbol = 10;
constexpr int kButtonSide = 24;
constexpr int kButtonSymbol = 16;
constexpr int kButtonGap = 8;
// 24 + 24 + 8 = 56 pixels, which a raised row's text gives up together with the 12 before the
// buttons.
constexpr int kButtonsWidth = 2 * kButtonSide + kButtonGap;
// Above the first day's heading, and above each later one.
constexpr int kFirstHeadingPadding = 8;
constexpr int kHeadingPadding = 12;

QFont captionFont(const QFont& base)
{
    return ViewStyle::scaledFont(base, 10);
}

QFont headingFont(const QFont& base)
{
    return ViewStyle::scaledFont(base, 11, QFont::DemiBold);
}

// The cast is unchecked: the index has to be valid and come straight from a HomeListModel, not
// from a proxy over it.
const HomeListEntry& entryOf(const QModelIndex& index)
{
    return static_cast<const HomeListModel*>(index.model())->items().at(index.row());
}

bool isLastRow(const QModelIndex& index)
{
    return index.row() == index.model()->rowCount() - 1;
}

} // namespace

// The parts of a card, in the coordinates of the rect given to layOut. The two button rects stay
// null while the row is not raised.
struct CompactTranscriptionRowDelegate::Layout
{
    bool raised = false;
    QRect card;
    QRect text;
    QRect metadata;
    QRect copy;
    QRect remove;
};

CompactTranscriptionRowDelegate::CompactTranscriptionRowDelegate(const RowOpenness& raised, QObject* parent)
    : RowDelegate(parent)
    , m_raised(raised)
{ }

const CompactTranscriptionRowDelegate::Heights& CompactTranscriptionRowDelegate::heightsFor(const QFont& font) const
{
    if (!m_heights || font != m_font) {
        m_font = font;
        m_heights = Heights { QFontMetrics(font).lineSpacing(),
            qMax(kMetadataSymbol, QFontMetrics(captionFont(font)).height()), QFontMetrics(headingFont(font)).height(),
            AsciiAdvances(font) };
        // Lines measured in another font no longer hold.
        m_lines.clear();
    }
    return *m_heights;
}

int CompactTranscriptionRowDelegate::textHeight(
    const QUuid& id, const QString& text, const QFont& font, int width, bool raised) const
{
    // This has to come before the lookup in m_lines: a change of font clears that hash, which
    // would leave the reference `known` dangling.
    const Heights& heights = heightsFor(font);
    Measured& known = m_lines[id];
    if (known.width != width || known.text != text) {
        // A new width or text discards both counts; -1 marks the whole length as not yet measured.
        known = { width, text,
            wrappedTextLineCount(text, font, width, CompactTranscriptionRowModel::lineLimit(false), &heights.advances),
            -1 };
    }
    const double openness = m_raised.value(id);
    const int lineSpacing = heights.line;
    // A row at rest needs only the cut count, which spares wrapping its whole text.
    if (openness <= 0 && !raised)
        return known.cutLines * lineSpacing;
    // Measured at the narrower width beside the buttons, the one paint wraps a raised text to.
    if (known.wholeLines < 0)
        known.wholeLines = wrappedTextLineCount(text, font, width - kButtonsWidth - kButtonsSpacing,
            CompactTranscriptionRowModel::lineLimit(true), &heights.advances);
    const int cut = known.cutLines * lineSpacing;
    const int whole = known.wholeLines * lineSpacing;
    // With 3 cut lines, 7 whole ones and a spacing of 16, an openness of 0.5 gives 48 + 0.5 * (112
    // - 48) = 80.
    return cut + int(std::lround(openness * (whole - cut)));
}

CompactTranscriptionRowDelegate::Layout CompactTranscriptionRowDelegate::layOut(
    const QRect& rect, const QFont& font, const QModelIndex& index) const
{
    Layout layout;
    const HomeListEntry& entry = entryOf(index);
    const TranscriptionHistoryItem& item = *entry.item;
    // A yes or no, while the text's height follows the gradual openness: a row that is no longer
    // raised can still have part of its extra height.
    layout.raised = m_raised.isOpening(item.id);
    // The height is 0 until text and metadata are placed. Only the left, top and width of `rect`
    // count, so sizeHint can pass one without a height.
    layout.card = QRect(rect.left(), rect.top(), rect.width(), 0);
    const QRect content = layout.card.adjusted(kCompactRowPadding, kCompactRowPadding, -kCompactRowPadding, 0);
    const int height = textHeight(item.id, item.text, font, content.width(), layout.raised);
    const int textWidth = layout.raised ? content.width() - kButtonsWidth - kButtonsSpacing : content.width();
    layout.text = QRect(content.left(), content.top(), qMax(1, textWidth), height);
    layout.metadata
        = QRect(content.left(), layout.text.bottom() + 1 + kTextSpacing, content.width(), heightsFor(font).metadata);
    // With 48 of text and 13 of metadata the card is 16 + 48 + 4 + 13 + 16 + 2 = 99 high, shadow
    // included.
    layout.card.setBottom(layout.metadata.bottom() + kCompactRowPadding + kRowShadow);
    if (layout.raised) {
        // QRect's right() is the last pixel inside, hence the + 1. In a row 400 wide from 0 the
        // content ends at 383, so remove starts at 360 and copy at 328; the raised text, 300 wide,
        // ends at 315, 12 pixels short of copy.
        layout.remove = QRect(content.right() + 1 - kButtonSide, content.top(), kButtonSide, kButtonSide);
        layout.copy = layout.remove.translated(-(kButtonSide + kButtonGap), 0);
    }
    return layout;
}

QSize CompactTranscriptionRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = rowWidth(option);
    // The gap belongs to the row above it, so the last row adds none.
    const int gap = isLastRow(index) ? 0 : kRowGap;
    const HomeListEntry& entry = entryOf(index);
    if (!entry.item) {
        const int top = index.row() == 0 ? kFirstHeadingPadding : kHeadingPadding;
        return { width, top + heightsFor(option.font).heading + gap };
    }
    return { width, layOut(QRect(0, 0, width, 0), option.font, index).card.height() + gap };
}

QList<RowButton> CompactTranscriptionRowDelegate::buttons(
    const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!entryOf(index).item)
        return {};
    const Layout layout = layOut(option.rect, option.font, index);
    if (!layout.raised)
        return {};
    return { { copyButton, layout.copy, QStringLiteral("Copy to clipboard") },
        { deleteButton, layout.remove, QStringLiteral("Delete") } };
}

void CompactTranscriptionRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QPalette& palette = option.palette;
    const QColor secondary = ViewStyle::secondaryLabel(palette);
    const HomeListEntry& entry = entryOf(index);
    painter->save();
    if (!entry.item) {
        // A heading is no row the keyboard stops at, which the list paints in the disabled colours;
        // it is read like any other text of the page.
        QPalette normal = palette;
        normal.setCurrentColorGroup(QPalette::Normal);
        const QFont heading = headingFont(option.font);
        const int top = index.row() == 0 ? kFirstHeadingPadding : kHeadingPadding;
        painter->setFont(heading);
        painter->setPen(ViewStyle::secondaryLabel(normal));
        paintTextLine(painter, entry.heading,
            QRect(option.rect.left(), option.rect.top() + top, option.rect.width(), QFontMetrics(heading).height()));
        painter->restore();
        return;
    }

    const Layout layout = layOut(option.rect, option.font, index);
    const TranscriptionHistoryItem& item = *entry.item;
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(
        QRectF(layout.card).adjusted(0.5, 0.5, -0.5, -0.5 - kRowShadow), kCompactRowRadius, kCompactRowRadius);
    painter->fillPath(shape.translated(0, 1), QColor(0, 0, 0, int(255 * 0.05)));
    painter->fillPath(shape, palette.color(QPalette::Base));
    if (layout.raised)
        painter->strokePath(shape, QPen(ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.3), 1));

    // The text: cut to its first lines, or whole while the row is raised, within the height it has
    // grown to so far.
    const QFontMetrics body(option.font);
    painter->setFont(option.font);
    painter->setPen(ViewStyle::primary(palette));
    // The inner save confines the clip to the text; metadata and buttons lie outside that rect.
    painter->save();
    painter->setClipRect(layout.text);
    int y = layout.text.top();
    const QStringList lines = wrappedTextLines(
        item.text, option.font, layout.text.width(), CompactTranscriptionRowModel::lineLimit(layout.raised));
    for (const QString& line : lines) {
        // Lines below the height reached so far are skipped: at 80 high with a spacing of 16, the
        // sixth line would start just past the bottom. A line partly inside is clipped.
        if (y > layout.text.bottom())
            break;
        painter->drawText(QRect(layout.text.left(), y, layout.text.width(), body.lineSpacing()),
            Qt::AlignLeft | Qt::AlignVCenter, line);
        y += body.lineSpacing();
    }
    painter->restore();

    // Its time of day, words and length, each after its symbol.
    const QWidget* widget = option.widget;
    painter->setFont(captionFont(option.font));
    painter->setPen(secondary);
    int x = layout.metadata.left();
    const std::pair<const char*, int> pairs[] = { { "clock", HomeListModel::TimeTextRole },
        { "text.word.spacing", HomeListModel::WordsTextRole }, { "timer", HomeListModel::DurationTextRole } };
    for (const auto& [symbol, role] : pairs) {
        if (x >= layout.metadata.right())
            break;
        // Drawing a symbol takes a widget; without one the symbol is left out, but its space is
        // kept.
        if (widget)
            painter->drawPixmap(
                QRect(x, layout.metadata.center().y() - kMetadataSymbol / 2 + 1, kMetadataSymbol, kMetadataSymbol),
                ViewStyle::symbolPixmap(widget, QString::fromLatin1(symbol), kMetadataSymbol, secondary));
        x += kMetadataSymbol + kPairSpacing;
        x += paintTextLine(painter, index.data(role).toString(),
                 QRect(x, layout.metadata.top(), layout.metadata.right() + 1 - x, layout.metadata.height()))
            + kMetadataSpacing;
    }

    // The buttons of a raised row.
    if (layout.raised && widget) {
        // buttons() lays the row out again from the same option, so the icons land on the very
        // rects it reports to the list.
        for (const RowButton& button : buttons(option, index)) {
            paintButtonBackdrop(painter, option, index, button);
            const bool copy = button.id == copyButton;
            // The centre of a 24-pixel side rounds down to its pixel 11; going back 7 starts the
            // 16-pixel icon at 4, with 4 left on either side.
            const QRect icon(button.rect.center() - QPoint(kButtonSymbol / 2 - 1, kButtonSymbol / 2 - 1),
                QSize(kButtonSymbol, kButtonSymbol));
            painter->drawPixmap(icon,
                ViewStyle::symbolPixmap(widget, copy ? QStringLiteral("doc.on.doc") : QStringLiteral("trash"),
                    kButtonSymbol, copy ? ViewStyle::systemBlue() : ViewStyle::recordingRed()));
        }
    }
    painter->restore();
}
