#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QPointF>
#include <QString>

// A colour theme of the stats card: its name in the theme list and the colours painted from the
// first to the last.
struct GradientOption
{
    QString name;
    QList<QColor> colors;

    // The colours spread evenly from `from` to `to`.
    QLinearGradient gradient(QPointF from, QPointF to) const
    {
        QLinearGradient gradient(from, to);
        const qsizetype count = colors.size();
        for (qsizetype i = 0; i < count; ++i)
            gradient.setColorAt(count == 1 ? 0.0 : double(i) / double(count - 1), colors[i]);
        return gradient;
    }
};
