#pragma once

#include <QWidget>

// A softly tinted rounded card that frames a piece of a first-run step (each permission row sits in
// one). It takes the size of its content plus 20 points of padding on every side.
class OnboardingCardView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPadding = 20;
    // Room around the card for its shadow (radius 8, 2 points down).
    static constexpr int kShadowMargin = 10;

    // Takes `content` as its child.
    explicit OnboardingCardView(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    // The card's rounded rectangle, inside the shadow's margin.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content;
};
