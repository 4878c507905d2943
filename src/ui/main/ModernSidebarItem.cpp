/*
 * Draws a clickable row whose look follows from two flags, selected and hovered, and springs from
 * one look to the next. The setters change a flag and call restyle, which fixes the two ends
 * `m_from` and `m_to`; the animation merely runs a fraction from 0 to 1, and shownStyle blends the
 * ends for each repaint. Pointer events are passed on as signals and do not touch the hover flag,
 * which changes when the owner answers with setHovered.
 */
#include "ui/main/ModernSidebarItem.h"

#include "ui/common/ViewStyle.h"

#include <QEasingCurve>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int kRowPaddingX = 12;
constexpr int kRowPaddingY = 8;
constexpr int kRowTile = 32;
constexpr int kRowGap = 12;
constexpr int kRowSymbol = 16;
constexpr int kSpringMs = 300;

// A spring of 0.3 s with a damping fraction of 0.7 overshoots by about 5 % and settles.
QEasingCurve springCurve()
{
    // The curve rises above 1 before it ends, so the blend must accept fractions above 1.
    QEasingCurve curve(QEasingCurve::OutBack);
    curve.setOvershoot(0.9);
    return curve;
}

QFont labelFont(const QFont& base, QFont::Weight weight)
{
    QFont font = base;
    font.setWeight(weight);
    return font;
}
} // namespace

ModernSidebarItem::ModernSidebarItem(
    NavigationItem item, bool isSelected, bool isHovered, std::function<void()> action, QWidget* parent)
    : PaintedButton(parent)
    , m_item(item)
    , m_isSelected(isSelected)
    , m_isHovered(isHovered)
    , m_action(std::move(action))
{
    setText(SidebarModel::pageLabel(item));
    setAccessibleName(text());
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kSpringMs);
    m_animation->setEasingCurve(springCurve());
    connect(m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &PaintedButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a row made without an action ignores the
        // click.
        if (m_action)
            m_action();
    });
    // Fills `m_to` before the first paint. It has to follow the creation of `m_animation`, whose
    // state restyle reads.
    restyle(false);
}

ModernSidebarItem::~ModernSidebarItem() = default;

void ModernSidebarItem::setSelected(bool selected)
{
    // The sidebar calls this on all its rows at each change of page; rows whose state stays the
    // same must not start their spring again.
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    restyle(true);
}

void ModernSidebarItem::setHovered(bool hovered)
{
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    restyle(true);
}

SidebarModel::RowStyle ModernSidebarItem::targetStyle() const
{
    return SidebarModel::rowStyle(m_isSelected, m_isHovered, palette());
}

SidebarModel::RowStyle ModernSidebarItem::shownStyle() const
{
    // At rest `m_to` alone is the answer, and whatever `m_from` still holds from an earlier run
    // does not matter.
    if (m_animation->state() != QAbstractAnimation::Running)
        return m_to;
    return SidebarModel::blend(m_from, m_to, m_animation->currentValue().toDouble());
}

void ModernSidebarItem::restyle(bool animated)
{
    // An interrupted change starts from what is on screen, so the row never jumps.
    const SidebarModel::RowStyle current = shownStyle();
    // The look on screen has to be taken before this point, because shownStyle depends on both the
    // animation's state and `m_to`, which change now.
    m_animation->stop();
    m_to = targetStyle();
    if (animated && isVisible()) {
        m_from = current;
        m_animation->start();
    }
    update();
}

QSize ModernSidebarItem::sizeHint() const
{
    // The label keeps its full width in the heavier of its two weights.
    const QFontMetrics metrics(labelFont(font(), QFont::DemiBold));
    // The selection bar's 3 points and its gap are counted in all states. With a label 60 wide the
    // row asks for 12 + 32 + 12 + 60 + 12 + 3 + 12 = 143 by 8 + 32 + 8 = 48.
    return { kRowPaddingX + kRowTile + kRowGap + metrics.horizontalAdvance(text()) + kRowGap + 3 + kRowPaddingX,
        kRowPaddingY + kRowTile + kRowPaddingY };
}

QSize ModernSidebarItem::minimumSizeHint() const
{
    return sizeHint();
}

bool ModernSidebarItem::hitButton(const QPoint& position) const
{
    return rect().contains(position);
}

void ModernSidebarItem::enterEvent(QEnterEvent* event)
{
    PaintedButton::enterEvent(event);
    emit pointerEntered();
}

void ModernSidebarItem::leaveEvent(QEvent* event)
{
    PaintedButton::leaveEvent(event);
    emit pointerLeft();
}

void ModernSidebarItem::changeEvent(QEvent* event)
{
    PaintedButton::changeEvent(event);
    // `m_to` holds colours already worked out from the old palette, so they are computed again,
    // without the spring.
    if (event->type() == QEvent::PaletteChange)
        restyle(false);
}

void ModernSidebarItem::paintEvent(QPaintEvent*)
{
    const SidebarModel::RowStyle style = shownStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Room for the row to grow about its centre by its hover scale without being cut.
    const QRectF bounds = QRectF(rect()).adjusted(3, 1.5, -3, -1.5);
    // Moving the centre to the origin, scaling and moving back makes the row grow evenly. At a
    // scale of 1.02 a background 210 wide gains 4.2 points, 2.1 on each side, within the 3 left
    // free.
    painter.translate(bounds.center());
    painter.scale(style.scale, style.scale);
    painter.translate(-bounds.center());

    painter.setPen(Qt::NoPen);
    painter.setBrush(style.background);
    painter.drawRoundedRect(bounds, 10, 10);

    const QRectF tile(kRowPaddingX, (height() - kRowTile) / 2.0, kRowTile, kRowTile);
    painter.setBrush(style.tileFill);
    painter.drawRoundedRect(tile, 8, 8);
    const QPixmap symbol = ViewStyle::symbolPixmap(this, SidebarModel::pageSymbol(m_item), kRowSymbol, style.iconColor);
    if (!symbol.isNull())
        painter.drawPixmap(QPointF(tile.center().x() - kRowSymbol / 2.0, tile.center().y() - kRowSymbol / 2.0), symbol);

    // The label ends where the bar's place begins, whether or not the bar is drawn, so selecting
    // the row does not take room from the text.
    const QRectF label(tile.right() + kRowGap, 0, width() - tile.right() - kRowGap - kRowPaddingX - 3, height());
    painter.setFont(labelFont(font(), style.labelWeight));
    painter.setPen(style.labelColor);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());

    if (style.showsSelectionBar) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewStyle::systemBlue());
        painter.drawRoundedRect(QRectF(width() - kRowPaddingX - 3, (height() - 20) / 2.0, 3, 20), 2, 2);
    }

    // The keyboard's place, outside the hover's growth.
    painter.resetTransform();
    paintFocusRing(painter, bounds.adjusted(1, 1, -1, -1), 9);
}
