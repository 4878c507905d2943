#pragma once

#include <QFont>
#include <QString>

class QPainter;
class QRectF;

// One figure of the stats card: its title in small capitals over its value, both white, left-aligned.
// It is painted as part of the card, so the preview and the exported image are the same drawing.
class StatBox
{
public:
    StatBox(QString title, QString value);

    const QString& title() const { return m_title; }
    const QString& value() const { return m_value; }

    // The height the box needs with fonts derived from `base`.
    static double height(const QFont& base);
    // Paints the box at the top of `rect`, eliding what does not fit its width.
    void paint(QPainter& painter, const QRectF& rect, const QFont& base) const;

    static QFont titleFont(const QFont& base);
    static QFont valueFont(const QFont& base);

private:
    QString m_title;
    QString m_value;
};
