/*
 * Draws a thin progress track, a tinted fill and tick marks. The setters only store values and
 * schedule a repaint; the rectangles are worked out anew on each paint from the widget's current
 * size and pixel ratio, so a resize leaves no stale geometry behind.
 */
#include "ui/menubar/SaylorenMenuProgressBar.h"

#include "ui/menubar/MenuCardOverviewModel.h"
#include "ui/common/ViewStyle.h"

#include <QPainter>

SaylorenMenuProgressBar::SaylorenMenuProgressBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Daily dictation progress"));
}

void SaylorenMenuProgressBar::setPercent(double percent)
{
    if (percent == m_percent)
        return;
    m_percent = percent;
    update();
}

void SaylorenMenuProgressBar::setTint(const QColor& tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void SaylorenMenuProgressBar::setMarkerPercents(const QList<double>& markerPercents)
{
    // Stored without comparing first, so each call schedules a repaint, even with the same marks.
    m_markerPercents = markerPercents;
    update();
}

QSize SaylorenMenuProgressBar::sizeHint() const
{
    return { 100, kHeight };
}

void SaylorenMenuProgressBar::paintEvent(QPaintEvent*)
{
    const MenuCardOverviewModel::ProgressBarGeometry geometry
        = MenuCardOverviewModel::progressBarGeometry(m_percent, m_markerPercents, size(), devicePixelRatioF());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    painter.setPen(Qt::NoPen);
    const double r = geometry.cornerRadius;
    painter.setBrush(ViewStyle::withAlpha(ViewStyle::tertiaryLabel(palette()), 0.24));
    painter.drawRoundedRect(QRectF(rect()), r, r);
    // The geometry may hold no fill; then the bare track shows.
    if (geometry.fill) {
        painter.setBrush(m_tint);
        painter.drawRoundedRect(*geometry.fill, r, r);
    }
    // The ticks come last so that the fill does not cover them, and without antialiasing so that
    // their thin edges stay sharp.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const QRectF& tick : geometry.ticks)
        painter.fillRect(tick, ViewStyle::withAlpha(ViewStyle::separator(palette()), 0.45));
}
