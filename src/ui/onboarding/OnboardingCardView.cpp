/*
 * Frames one content widget in a rounded card: the layout keeps the content clear of the edge, and
 * painting stacks a shadow, the palette's base colour, a faint tint and a border. Both sides work
 * from the same shadow margin, so changing it moves the content and the painted card together.
 */
#include "ui/onboarding/OnboardingCardView.h"

#include "ui/common/ViewStyle.h"
#include "ui/onboarding/OnboardingTheme.h"

#include <QPainter>
#include <QVBoxLayout>

OnboardingCardView::OnboardingCardView(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    const int margin = kPadding + kShadowMargin;
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(content);
}

QRectF OnboardingCardView::cardRect() const
{
    return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void OnboardingCardView::paintEvent(QPaintEvent*)
{
    using namespace OnboardingTheme;
    constexpr qreal kRadius = 12;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    // The outermost shadow ring reaches 8 / 2 = 4 points past the card and 2 more below it, which
    // the 10-point margin holds without clipping.
    paintShadow(painter, card, kRadius, QColor(0, 0, 0, qRound(0.06 * 255)), 8, QPointF(0, 2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(card, kRadius, kRadius);
    painter.setBrush(diagonalGradient(card, withOpacity(primary(), 0.05), withOpacity(secondary(), 0.03)));
    painter.drawRoundedRect(card, kRadius, kRadius);
    // The 1-point border lies inside the edge.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ViewStyle::withAlpha(ViewStyle::primary(palette()), 0.06), 1));
    const QRectF border = card.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(border, kRadius - 0.5, kRadius - 0.5);
}
