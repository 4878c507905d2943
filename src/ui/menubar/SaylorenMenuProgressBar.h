#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

// A thin rounded bar of today's progress with tick marks, 7 px high and as wide as it is laid out.
class SaylorenMenuProgressBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 7;

    explicit SaylorenMenuProgressBar(QWidget* parent = nullptr);

    double percent() const { return m_percent; }
    void setPercent(double percent);
    QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);
    void setMarkerPercents(const QList<double>& markerPercents);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_percent = 0.0;
    QColor m_tint;
    QList<double> m_markerPercents;
};
