#pragma once

#include <QImage>
#include <QSizeF>
#include <QWidget>
#include <functional>

class QPainter;

// A share card as its page previews it: centred, at most a given width, with room around it for the
// card's shadow. The subclass draws the card; the preview and the exported image use that one drawing.
class CardPreview : public QWidget
{
    Q_OBJECT
public:
    // The room left around the card for its shadow, which is blurred over 15 points, 10 points down.
    static constexpr double kShadowMarginSide = 15;
    static constexpr double kShadowMarginTop = 4;
    static constexpr double kShadowMarginBottom = 15 + 10;

    // Room for the widest card.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }

    using CardPainter = std::function<void(QPainter& painter, const QRectF& rect)>;
    // What `paint` draws into a transparent image of `size` points at `scale`; null when the image
    // could not be allocated or painted on.
    static QImage renderCardImage(QSizeF size, double scale, const CardPainter& paint);

protected:
    CardPreview(double maxCardWidth, QWidget* parent);

    // Where the card itself stands inside the widget.
    QRectF cardRect() const;
    // The widget's height around a card `cardHeight` high.
    static int heightAround(double cardHeight);
    virtual void drawCard(QPainter& painter, const QRectF& rect) const = 0;

    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double m_maxCardWidth;
};
