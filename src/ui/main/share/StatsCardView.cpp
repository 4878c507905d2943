/*
 * Paints a card of usage figures on a gradient, for the widget's preview and for an exported image
 * alike. paintCard() works from the outside in: shadow, gradient, dark panel, then a column of
 * header, figures, dividing line and footer, with a running y that moves down past the parts. The
 * height helpers add up the same parts in the same order, and both the panel's size and the
 * widget's preferred height rest on that sum. A part added to the painting must therefore be added
 * to columnHeight() too.
 */
#include "ui/main/share/StatsCardView.h"

#include "ui/common/ViewStyle.h"
#include "ui/main/ProductLinks.h"
#include "ui/main/share/GradientOption.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double kCornerRadius = 16;
// The dark panel stands this far inside the gradient's edge, and its content this far inside it.
constexpr double kPanelInset = 24;
constexpr double kContentInset = 28;
constexpr double kColumnSpacing = 24;
constexpr double kGridRowSpacing = 20;
constexpr double kGridColumnSpacing = 16;
constexpr double kQrSide = 56;
constexpr double kQrCornerRadius = 6;
constexpr double kFooterLineSpacing = 3;
constexpr double kHeaderSpacing = 8;
// The shadow: black at 15 %, blurred over 15 points, 10 points down.
constexpr double kShadowRadius = 15;
constexpr double kShadowOffset = 10;
constexpr double kShadowOpacity = 0.15;
constexpr int kShadowSteps = 12;

struct Fonts
{
    explicit Fonts(const QFont& base)
        : title(ViewStyle::scaledFont(base, 22))
        , brand(ViewStyle::scaledFont(base, 15, QFont::Bold))
        , caption(ViewStyle::scaledFont(base, 10))
        , captionStrong(ViewStyle::scaledFont(base, 10, QFont::DemiBold))
    { }
    QFont title;
    QFont brand;
    QFont caption;
    QFont captionStrong;
};

double headerHeight(const Fonts& fonts)
{
    return std::max(QFontMetricsF(fonts.title).height(), QFontMetricsF(fonts.brand).height());
}

double gridHeight(const QFont& base)
{
    // Two rows with one gap between them, for the four figures of StatsCard::boxes() at two to a
    // row; a fifth figure would need a third row here.
    return 2 * StatBox::height(base) + kGridRowSpacing;
}

double footerHeight(const StatsCard& card, const Fonts& fonts)
{
    const double lines
        = QFontMetricsF(fonts.caption).height() + kFooterLineSpacing + QFontMetricsF(fonts.captionStrong).height();
    // The code's 56 points count only when there is one: with text lines of 30 points together,
    // the footer is 56 high with a code and 30 without.
    return card.qrImage.isNull() ? lines : std::max(lines, kQrSide);
}

double columnHeight(const StatsCard& card, const QFont& base)
{
    const Fonts fonts(base);
    // The lone 1 is the dividing line, which has a column gap above and below it.
    return headerHeight(fonts) + kColumnSpacing + gridHeight(base) + kColumnSpacing + 1 + kColumnSpacing
        + footerHeight(card, fonts);
}

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void paintShadow(QPainter& painter, const QRectF& rect)
{
    // Layers that grow outwards, each faint, add up to a soft edge without blurring pixels.
    painter.setPen(Qt::NoPen);
    // What shows through the layers multiplies, so each of the twelve needs 1 - 0.85^(1/12), about
    // 0.0135, to reach 0.15 together before rounding; as a whole number out of 255 that is an
    // alpha of 3.
    const double layerOpacity = 1.0 - std::pow(1.0 - kShadowOpacity, 1.0 / kShadowSteps);
    for (int step = 1; step <= kShadowSteps; ++step) {
        const double spread = kShadowRadius * step / kShadowSteps;
        // The spread runs from 1.25 to 15 points and the layer sits 10 lower, so the outermost one
        // reaches 25 below the card, 15 to each side and 5 above. The corner radius grows by the
        // same spread, which keeps the outlines parallel.
        const QRectF layer = rect.adjusted(-spread, -spread, spread, spread).translated(0, kShadowOffset);
        painter.fillPath(roundedRect(layer, kCornerRadius + spread), QColor(0, 0, 0, qRound(255 * layerOpacity)));
    }
}

} // namespace

QList<StatBox> StatsCard::boxes() const
{
    return {
        StatBox(QStringLiteral("Words Transcribed"), QString::number(words)),
        StatBox(QStringLiteral("Speaking Time"), speakingTime),
        StatBox(QStringLiteral("Time Saved"), timeSaved),
        // The card always says "Days", also for one.
        StatBox(QStringLiteral("Daily Streak"), QStringLiteral("%1 Days").arg(streak)),
    };
}

QString StatsCard::accessibleText() const
{
    // An arg() call fills the lowest-numbered places left: words takes %1, the two texts take %2
    // and %3 together, and streak takes %4. Reordering the calls would swap the figures.
    return QStringLiteral("Sayloren stats card: %1 words transcribed, speaking time %2, time saved %3, streak %4 days")
        .arg(words)
        .arg(speakingTime, timeSaved)
        .arg(streak);
}

StatsCardView::StatsCardView(StatsCard card, QWidget* parent)
    : CardPreview(kPreviewMaxWidth, parent)
    , m_card(std::move(card))
{
    setAccessibleName(m_card.accessibleText());
}

void StatsCardView::setCard(StatsCard card)
{
    m_card = std::move(card);
    setAccessibleName(m_card.accessibleText());
    // A card with a code may be taller than one without, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
}

double StatsCardView::naturalHeight(const StatsCard& card, const QFont& base)
{
    // The panel's padding and its inset count at the top and at the bottom: 2 * (28 + 24) adds 104
    // points to the column.
    return columnHeight(card, base) + 2 * (kContentInset + kPanelInset);
}

void StatsCardView::paintCard(QPainter& painter, const QRectF& rect, const StatsCard& card, const QFont& base)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    paintShadow(painter, rect);
    const GradientOption theme { QString(), card.gradientColors };
    painter.fillPath(roundedRect(rect, kCornerRadius), theme.gradient(rect.topLeft(), rect.bottomRight()));

    // The dark panel holds the column; it keeps its inset from the sides and sits in the middle of
    // a card taller than its content.
    const double contentHeight = columnHeight(card, base);
    // The panel takes its content plus 56 points of padding, but at most the card's height less
    // 48. On the 660-point export a column of 300 gives a panel of 356 that starts at 152. On a
    // card too low for it the panel shrinks, and the content is cut at the panel's lower edge.
    const double panelHeight
        = std::min(contentHeight + 2 * kContentInset, std::max(0.0, rect.height() - 2 * kPanelInset));
    const QRectF panel(rect.left() + kPanelInset, rect.top() + (rect.height() - panelHeight) / 2,
        std::max(0.0, rect.width() - 2 * kPanelInset), panelHeight);
    const QPainterPath panelPath = roundedRect(panel, kCornerRadius);
    painter.fillPath(panelPath, QColor(0, 0, 0, qRound(255 * 0.25)));
    painter.setPen(QPen(ViewStyle::withAlpha(Qt::white, 0.15), 1));
    painter.drawPath(roundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius));
    // Set after the outline is drawn; from here on the content is held to the panel until the
    // final restore().
    painter.setClipPath(panelPath);

    const Fonts fonts(base);
    const QRectF column = panel.adjusted(kContentInset, kContentInset, -kContentInset, -kContentInset);
    double y = column.top();

    // Header: the waveform and the product's name.
    const double header = headerHeight(fonts);
    const int symbolSide = qRound(QFontMetricsF(fonts.title).ascent());
    const QPixmap symbol = SymbolIcon::tinted(
        QStringLiteral("waveform"), QSize(symbolSide, symbolSide), Qt::white, painter.device()->devicePixelRatioF());
    painter.drawPixmap(QPointF(column.left(), y + (header - symbolSide) / 2), symbol);
    painter.setFont(fonts.brand);
    painter.setPen(Qt::white);
    const double brandLeft = column.left() + symbolSide + kHeaderSpacing;
    painter.drawText(QRectF(brandLeft, y, column.right() - brandLeft, header), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Sayloren"));
    y += header + kColumnSpacing;

    // The figures in two equal columns, in reading order.
    const double boxWidth = (column.width() - kGridColumnSpacing) / 2;
    const double boxHeight = StatBox::height(base);
    const QList<StatBox> boxes = card.boxes();
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        // The remainder picks the column and the quotient the row: index 2 goes to the left of the
        // second row, index 3 to its right.
        const double x = column.left() + (i % 2) * (boxWidth + kGridColumnSpacing);
        const double top = y + (i / 2) * (boxHeight + kGridRowSpacing);
        boxes[i].paint(painter, QRectF(x, top, boxWidth, boxHeight), base);
    }
    y += gridHeight(base) + kColumnSpacing;

    painter.fillRect(QRectF(column.left(), y, column.width(), 1), ViewStyle::withAlpha(Qt::white, 0.2));
    y += 1 + kColumnSpacing;

    // Footer: the model line over the site's name, and the code that leads to the site.
    const double footer = footerHeight(card, fonts);
    double textRight = column.right();
    if (!card.qrImage.isNull()) {
        const QRectF code(column.right() - kQrSide, y + (footer - kQrSide) / 2, kQrSide, kQrSide);
        painter.save();
        // Modules stay sharp squares: no smoothing when the code is scaled.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Intersecting keeps the panel's clip in force; the inner save() and restore() confine the
        // rounded clip and the unsmoothed scaling to the code.
        painter.setClipPath(roundedRect(code, kQrCornerRadius), Qt::IntersectClip);
        painter.drawImage(code, card.qrImage);
        painter.restore();
        painter.setPen(QPen(ViewStyle::withAlpha(Qt::white, 0.4), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedRect(code.adjusted(0.5, 0.5, -0.5, -0.5), kQrCornerRadius));
        textRight = code.left() - kHeaderSpacing;
    }
    const double textWidth = std::max(0.0, textRight - column.left());
    const QFontMetricsF captionMetrics(fonts.caption);
    const QFontMetricsF strongMetrics(fonts.captionStrong);
    const double linesHeight = captionMetrics.height() + kFooterLineSpacing + strongMetrics.height();
    const double linesTop = y + (footer - linesHeight) / 2;
    painter.setFont(fonts.caption);
    painter.setPen(ViewStyle::withAlpha(Qt::white, 0.85));
    painter.drawText(QRectF(column.left(), linesTop, textWidth, captionMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, captionMetrics.elidedText(card.modelBadge, Qt::ElideRight, textWidth));
    painter.setFont(fonts.captionStrong);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(column.left(), linesTop + captionMetrics.height() + kFooterLineSpacing, textWidth,
                         strongMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        strongMetrics.elidedText(ProductLinks::siteDomain(), Qt::ElideRight, textWidth));

    painter.restore();
}

QImage StatsCardView::renderImage(const StatsCard& card, const QFont& base)
{
    return renderCardImage(kExportSize, kExportScale,
        [&](QPainter& painter, const QRectF& rect) { paintCard(painter, rect, card, base); });
}

int StatsCardView::heightForWidth(int width) const
{
    // The card's text is elided, not wrapped, so the width has no effect on the height; that is
    // why minimumSizeHint() can pass 0.
    Q_UNUSED(width);
    return heightAround(std::max(kPreviewMinHeight, naturalHeight(m_card, font())));
}

QSize StatsCardView::minimumSizeHint() const
{
    // Leaves 160 points for the column between the insets and the shadow margins.
    return QSize(qCeil(2 * (kPanelInset + kContentInset + kShadowMarginSide) + 160), heightForWidth(0));
}

void StatsCardView::drawCard(QPainter& painter, const QRectF& rect) const
{
    paintCard(painter, rect, m_card, font());
}
