#pragma once

#include "ui/main/share/CardPreview.h"
#include "ui/main/share/StatBox.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

class QPainter;

// What the stats card shows; the page computes every field, the card only draws them.
struct StatsCard
{
    QList<QColor> gradientColors;
    qint64 words = 0;
    QString speakingTime;
    QString timeSaved;
    qint64 streak = 0;
    QString modelBadge;
    // Absent (null) when no code could be made; the footer then goes without it.
    QImage qrImage;

    // The four figures in reading order.
    QList<StatBox> boxes() const;
    // What a screen reader says for the whole card.
    QString accessibleText() const;
};

// The stats card on its colour gradient. The live preview and the exported image are painted by
// the same function, paintCard().
class StatsCardView : public CardPreview
{
    Q_OBJECT
public:
    // The exported image's size in points; it is drawn at twice this in pixels.
    static constexpr QSizeF kExportSize { 880, 660 };
    static constexpr double kExportScale = 2.0;
    // The preview's card is at most this wide and at least this high.
    static constexpr double kPreviewMaxWidth = 440;
    static constexpr double kPreviewMinHeight = 320;

    explicit StatsCardView(StatsCard card, QWidget* parent = nullptr);

    const StatsCard& card() const { return m_card; }
    void setCard(StatsCard card);

    // The card filling `rect`, with its shadow beyond the rectangle where the device has room.
    static void paintCard(QPainter& painter, const QRectF& rect, const StatsCard& card, const QFont& base);
    // The card's height with everything shown; the content does not wrap, so the width does not matter.
    static double naturalHeight(const StatsCard& card, const QFont& base);
    // The card as an image of kExportSize points at kExportScale; null when it could not be allocated.
    static QImage renderImage(const StatsCard& card, const QFont& base);

    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void drawCard(QPainter& painter, const QRectF& rect) const override;

private:
    StatsCard m_card;
};
