#pragma once

#include "ui/common/KeyboardFocusRing.h"

#include <QPushButton>
#include <QVariantAnimation>

// The first-run flow's main button ("Get Started", "Continue"): white semibold text on a rounded
// tile of the brand gradient with a cyan shadow, shrinking to 97 % while held and springing back.
// Its width is the caller's (setFixedWidth or a layout); its height follows its text.
class GradientProminentButton : public QPushButton
{
    Q_OBJECT
public:
    // Room around the tile for its shadow (radius 8, 4 points down).
    static constexpr int kShadowMargin = 12;
    static constexpr qreal kPressedScale = 0.97;

    explicit GradientProminentButton(const QString& text, QWidget* parent = nullptr);

    // The tile's scale now: 1 at rest, moving towards kPressedScale while held.
    qreal pressScale() const { return m_scale; }
    // The tile's rectangle at rest, inside the shadow's margin.
    QRectF tileRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void animateScale(qreal target);

    qreal m_scale = 1.0;
    QVariantAnimation m_spring { this };
    KeyboardFocusRing m_focusRing;
};
