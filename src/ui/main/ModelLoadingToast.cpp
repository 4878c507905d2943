/*
 * Paints a floating card with a progress ring, two lines of text and a percentage, and works out
 * the size it needs. Progress is held twice: `m_progress` jumps to the new value and feeds the
 * percentage, while `m_shownProgress` follows it through the `m_arc` animation and feeds the ring.
 * Painting only reads these values. The size hint and the painting lay the card out separately
 * from the same constants and fonts, so a change to the layout has to be made in both.
 */
#include "ui/main/ModelLoadingToast.h"

#include "ui/common/ViewStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

namespace {
constexpr int kToastPaddingX = 16;
constexpr int kToastPaddingY = 12;
constexpr int kToastRing = 24;
constexpr int kToastGap = 12;
constexpr int kToastLineGap = 2;
const QString kToastTitle = QStringLiteral("Loading Model");

// Subheadline semibold, caption, subheadline bold.
struct ToastFonts
{
    QFont title;
    QFont caption;
    QFont percent;
};
ToastFonts toastFonts(const QFont& base)
{
    return { ViewStyle::scaledFont(base, 11, QFont::DemiBold), ViewStyle::scaledFont(base, 10),
        ViewStyle::scaledFont(base, 11, QFont::Bold) };
}

// Brings a progress into the ring's range: 1.7 becomes 1, -0.2 becomes 0, and NaN or infinity
// counts as 0.
double fraction(double progress)
{
    return std::isfinite(progress) ? qBound(0.0, progress, 1.0) : 0.0;
}
} // namespace

ModelLoadingToast::ModelLoadingToast(QWidget* parent)
    : QWidget(parent)
{
    // Clicks go through the card and its shadow margin to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_arc = new QVariantAnimation(this);
    m_arc->setDuration(300);
    m_arc->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_arc, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shownProgress = value.toDouble();
        update();
    });
}

QString ModelLoadingToast::percentText(double progress)
{
    // Casting NaN or infinity to an integer is undefined, so they are answered here. Finite values
    // are not clamped: 1.2 reads "120%" while the ring is merely full.
    if (!std::isfinite(progress))
        return QStringLiteral("0%");
    // The small allowance keeps a product such as 0.29 × 100 = 28.999… at 29.
    return QString::number(static_cast<long long>(std::trunc(progress * 100.0 + 1e-9))) + u'%';
}

void ModelLoadingToast::setProgress(double progress)
{
    // Setting the same value again leaves a running animation alone instead of restarting it.
    if (progress == m_progress)
        return;
    m_progress = progress;
    // Stopping keeps `m_shownProgress` where it is, so the next run continues from there:
    // interrupted at 0.3 on the way to 0.5, a change to 0.8 runs from 0.3 to 0.8.
    m_arc->stop();
    if (isVisible()) {
        m_arc->setStartValue(m_shownProgress);
        m_arc->setEndValue(fraction(progress));
        m_arc->start();
    } else {
        // While hidden the arc takes its new place at once, so the notice does not open on an old
        // value.
        m_shownProgress = fraction(progress);
    }
    update();
}

void ModelLoadingToast::setStage(const QString& stage)
{
    if (stage == m_stage)
        return;
    m_stage = stage;
    updateGeometry();
    update();
}

QSize ModelLoadingToast::sizeHint() const
{
    const auto [title, caption, percent] = toastFonts(font());
    const int textWidth
        = qMax(QFontMetrics(title).horizontalAdvance(kToastTitle), QFontMetrics(caption).horizontalAdvance(m_stage));
    // Room is kept for "100%" from the start, so the card does not widen as digits are added.
    const int percentWidth = QFontMetrics(percent).horizontalAdvance(QStringLiteral("100%"));
    const int cardWidth = qMin(
        kMaximumWidth, kToastPaddingX + kToastRing + kToastGap + textWidth + kToastGap + percentWidth + kToastPaddingX);
    const int textHeight = QFontMetrics(title).height() + kToastLineGap + QFontMetrics(caption).height();
    const int cardHeight = kToastPaddingY + qMax(kToastRing, textHeight) + kToastPaddingY;
    return { cardWidth + 2 * kShadowMargin, cardHeight + 2 * kShadowMargin };
}

QRect ModelLoadingToast::cardRect() const
{
    return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void ModelLoadingToast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();

    // A soft shadow 5 points down: layers of faint black, widest first.
    painter.setPen(Qt::NoPen);
    // The widest layer reaches 5 points out and, being moved down 5, 10 points below the card,
    // which fits in the 12-point margin. The layers overlap, so the shadow darkens towards the
    // card.
    for (int spread = 10; spread > 0; spread -= 2) {
        painter.setBrush(QColor(0, 0, 0, 10));
        painter.drawRoundedRect(
            card.translated(0, 5).adjusted(-spread / 2.0, -spread / 2.0, spread / 2.0, spread / 2.0), 12 + spread / 2.0,
            12 + spread / 2.0);
    }
    painter.setBrush(ViewStyle::systemBlue());
    painter.drawRoundedRect(card, 12, 12);

    // The ring: the whole track, then the arc from the top, clockwise.
    const QRectF ring(
        card.left() + kToastPaddingX + 1, card.center().y() - kToastRing / 2.0 + 1, kToastRing - 2, kToastRing - 2);
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the outline; the ring's rectangle is inset by 1 so that the
    // stroke stays within its 24 points.
    painter.setPen(QPen(ViewStyle::withAlpha(Qt::white, 0.3), 2, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(ring);
    const double shown = fraction(m_shownProgress);
    if (shown > 0) {
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree from three o'clock, counter-clockwise. 90 *
        // 16 is therefore the top and a negative span runs clockwise: 0.25 gives -1440, a quarter
        // turn.
        painter.drawArc(ring, 90 * 16, -qRound(shown * 360 * 16));
    }

    const auto [title, caption, percentFont] = toastFonts(font());
    const QString percent = percentText();
    const int percentWidth = QFontMetrics(percentFont).horizontalAdvance(percent);
    const double textLeft = ring.right() + 1 + kToastGap;
    // The text gets what the ring and the percentage leave, and both lines are elided to it; in a
    // very narrow card that is 0 rather than a negative width.
    const double textWidth = qMax(0.0, card.right() - kToastPaddingX - percentWidth - kToastGap - textLeft);
    const int titleHeight = QFontMetrics(title).height();
    const int captionHeight = QFontMetrics(caption).height();
    const double top = card.center().y() - (titleHeight + kToastLineGap + captionHeight) / 2.0;

    painter.setPen(Qt::white);
    painter.setFont(title);
    painter.drawText(QRectF(textLeft, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(title).elidedText(kToastTitle, Qt::ElideRight, int(textWidth)));
    painter.setFont(caption);
    painter.setPen(ViewStyle::withAlpha(Qt::white, 0.8));
    painter.drawText(QRectF(textLeft, top + titleHeight + kToastLineGap, textWidth, captionHeight),
        Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(caption).elidedText(m_stage, Qt::ElideRight, int(textWidth)));
    painter.setFont(percentFont);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(card.right() - kToastPaddingX - percentWidth, card.top(), percentWidth, card.height()),
        Qt::AlignRight | Qt::AlignVCenter, percent);
}
