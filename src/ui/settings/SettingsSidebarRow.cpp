/*
 * Draws one selectable row of the settings sidebar and turns clicks and keys into a call of its
 * action. The look comes from SettingsViewModel::rowStyle for the current selected flag, and after
 * construction only setSelected changes that flag. Activating the row just runs m_action, so
 * whoever supplied it decides whether the row becomes selected. Press and release share m_pressed,
 * while key and focus events feed m_focusRing, which paintEvent asks whether to draw the outline.
 */
#include "ui/settings/SettingsSidebarRow.h"

#include "ui/common/ViewStyle.h"
#include "ui/settings/SettingsViewModel.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 8;
constexpr int kSymbolColumn = 20;
constexpr int kSymbolPoints = 14;
constexpr int kSpacing = 10;
constexpr qreal kCornerRadius = 8;
} // namespace

SettingsSidebarRow::SettingsSidebarRow(SettingsTab tab, bool isSelected, std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , m_tab(tab)
    , m_isSelected(isSelected)
    , m_action(std::move(action))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(SettingsViewModel::tabTitle(tab));
}

void SettingsSidebarRow::setSelected(bool isSelected)
{
    if (m_isSelected == isSelected)
        return;
    m_isSelected = isSelected;
    updateGeometry();
    update();
}

QFont SettingsSidebarRow::titleFont() const
{
    return ViewStyle::scaledFont(font(), 13, SettingsViewModel::rowStyle(m_isSelected).titleWeight);
}

QSize SettingsSidebarRow::sizeHint() const
{
    // The bold title is the wider, so a row keeps its size when it is selected.
    const QFontMetrics metrics(ViewStyle::scaledFont(font(), 13, QFont::DemiBold));
    // The width adds 2 * 12 padding, 20 for the symbol and a gap of 10, so 54 plus the title. The
    // height is at least 20 + 2 * 8 = 36, and more when the font is taller than the symbol column.
    const int textWidth = metrics.horizontalAdvance(SettingsViewModel::tabTitle(m_tab));
    const int height = qMax(metrics.height(), kSymbolColumn) + 2 * kVerticalPadding;
    return { 2 * kHorizontalPadding + kSymbolColumn + kSpacing + textWidth, height };
}

QSize SettingsSidebarRow::minimumSizeHint() const
{
    // The title may vanish entirely when space is short, since paintEvent elides it; 44 pixels
    // still hold the symbol and both paddings.
    return { 2 * kHorizontalPadding + kSymbolColumn, sizeHint().height() };
}

void SettingsSidebarRow::paintEvent(QPaintEvent*)
{
    const SettingsSidebarRowStyle style = SettingsViewModel::rowStyle(m_isSelected);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the focus outline, which is stroked along this same path, from
    // being cut in half at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, kCornerRadius, kCornerRadius);
    if (style.backgroundOpacity > 0)
        painter.fillPath(path, ViewStyle::withAlpha(ViewStyle::accent(palette()), style.backgroundOpacity));
    if (m_focusRing.isShown(this)) {
        painter.setPen(QPen(ViewStyle::accent(palette()), 1.5));
        painter.drawPath(path);
    }

    const QColor symbolColour
        = style.symbolInAccent ? ViewStyle::accent(palette()) : ViewStyle::secondaryLabel(palette());
    const QPixmap symbol
        = ViewStyle::symbolPixmap(this, SettingsViewModel::tabIcon(m_tab), kSymbolPoints, symbolColour);
    const QRect symbolColumn(kHorizontalPadding, 0, kSymbolColumn, height());
    if (!symbol.isNull()) {
        // On a high-density screen the pixmap has more pixels than its logical size, so centring
        // has to use the device-independent size.
        const QSize side = symbol.deviceIndependentSize().toSize();
        QRect target(QPoint(), side);
        target.moveCenter(symbolColumn.center());
        painter.drawPixmap(target, symbol);
    }

    // QRect::right() is the last pixel inside the rectangle, hence the + 1: 12 + 20 - 1 = 31, and
    // 31 + 1 + 10 puts the title at 42.
    const int textLeft = symbolColumn.right() + 1 + kSpacing;
    const QRect textRect(textLeft, 0, width() - textLeft - kHorizontalPadding, height());
    painter.setFont(titleFont());
    painter.setPen(ViewStyle::withAlpha(ViewStyle::primary(palette()), style.titleOpacity));
    const QString title
        = painter.fontMetrics().elidedText(SettingsViewModel::tabTitle(m_tab), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
}

void SettingsSidebarRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

void SettingsSidebarRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The flag is cleared however the release ends. The action runs only if the press began on
    // this row and the pointer is still over it, so dragging off cancels the click.
    const bool wasPressed = std::exchange(m_pressed, false);
    event->accept();
    if (wasPressed && rect().contains(event->position().toPoint()) && m_action)
        m_action();
}

void SettingsSidebarRow::keyPressEvent(QKeyEvent* event)
{
    // The ring hears of every key before it is handled, and the update lets the outline appear
    // even for keys the row passes on.
    m_focusRing.keyPressed();
    update();
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_action)
            m_action();
        event->accept();
        return;
    case Qt::Key_Down:
        // This follows Qt's focus chain and moves the focus alone; the selection stays put until
        // Space or Return is pressed.
        focusNextChild();
        event->accept();
        return;
    case Qt::Key_Up:
        focusPreviousChild();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SettingsSidebarRow::focusInEvent(QFocusEvent* event)
{
    m_focusRing.focusIn(event->reason());
    QWidget::focusInEvent(event);
}

void SettingsSidebarRow::changeEvent(QEvent* event)
{
    // sizeHint measures the title in a font derived from the widget's own, so the layout must ask
    // again when that changes.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
