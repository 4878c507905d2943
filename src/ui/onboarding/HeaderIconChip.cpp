/*
 * Paints a fixed-size badge in one pass: first the shadow, then the gradient tile, then the white
 * symbol over both. The look depends on nothing but the symbol name and the tint given at
 * construction.
 */
#include "ui/onboarding/HeaderIconChip.h"

#include "ui/common/ViewStyle.h"
#include "ui/onboarding/OnboardingTheme.h"

#include <QPainter>

HeaderIconChip::HeaderIconChip(const QString& systemName, const QColor& tint, QWidget* parent)
    : QWidget(parent)
    , m_systemName(systemName)
    , m_tint(tint)
{
    // 52 + 2 * 12 makes a 76-point square, so the layout reserves the shadow's room too.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize HeaderIconChip::sizeHint() const
{
    return QSize(kSide + 2 * kShadowMargin, kSide + 2 * kShadowMargin);
}

void HeaderIconChip::paintEvent(QPaintEvent*)
{
    using namespace OnboardingTheme;
    constexpr qreal kRadius = 12;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred in the widget: (76 - 52) / 2 puts the tile 12 points in from the left and top edges.
    const QRectF tile(QPointF(width() - kSide, height() - kSide) / 2, QSizeF(kSide, kSide));
    paintShadow(painter, tile, kRadius, withOpacity(m_tint, 0.4), 8, QPointF(0, 4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(diagonalGradient(tile, m_tint, withOpacity(m_tint, 0.7)));
    painter.drawRoundedRect(tile, kRadius, kRadius);

    constexpr int kSymbolSide = 24;
    const QPixmap symbol = ViewStyle::symbolPixmap(this, m_systemName, kSymbolSide, Qt::white);
    const QRectF symbolRect(tile.center() - QPointF(kSymbolSide, kSymbolSide) / 2, QSizeF(kSymbolSide, kSymbolSide));
    painter.drawPixmap(symbolRect, symbol, QRectF(symbol.rect()));
}
