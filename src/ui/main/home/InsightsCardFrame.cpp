/*
 * Paints a rounded panel behind a card's content and makes the labels that go on it. Labels made
 * as secondary are remembered, because their colour is worked out from the frame's palette and has
 * to be set again when that palette changes.
 */
#include "ui/main/home/InsightsCardFrame.h"

#include "ui/common/ViewStyle.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

InsightsCardFrame::InsightsCardFrame(QWidget* parent)
    : QWidget(parent)
{ }

void InsightsCardFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline's 1 pt line sits inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, 12, 12);
    painter.fillPath(path, palette().color(QPalette::Base));
    painter.setPen(QPen(ViewStyle::withAlpha(ViewStyle::primary(palette()), 0.06), 1.0));
    painter.drawPath(path);
}

QLabel* InsightsCardFrame::cardLabel(const QString& text, double points, QFont::Weight weight, bool secondary)
{
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ViewStyle::scaledFont(font(), points, weight));
    if (secondary) {
        colourSecondaryLabel(label);
        m_secondaryLabels.append(label);
    }
    return label;
}

void InsightsCardFrame::colourSecondaryLabel(QLabel* label) const
{
    // A colour set on the label itself no longer follows the parent's palette, hence the list of
    // labels to recolour.
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(palette()));
    label->setPalette(labelPalette);
}

void InsightsCardFrame::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // A label deleted in the meantime leaves a null QPointer behind, which is skipped.
    for (const QPointer<QLabel>& label : std::as_const(m_secondaryLabels)) {
        if (label)
            colourSecondaryLabel(label);
    }
}
