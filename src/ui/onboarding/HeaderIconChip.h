#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// The icon at the top of a first-run step: a symbol in white on a 52-point tile of `tint`, which
// fades a little towards its bottom-right corner and casts a shadow of its own colour.
class HeaderIconChip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSide = 52;
    // Room around the tile for its shadow (radius 8, 4 points down).
    static constexpr int kShadowMargin = 12;

    HeaderIconChip(const QString& systemName, const QColor& tint, QWidget* parent = nullptr);

    QString systemName() const { return m_systemName; }
    QColor tint() const { return m_tint; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_systemName;
    QColor m_tint;
};
