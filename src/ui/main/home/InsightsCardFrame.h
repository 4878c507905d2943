#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;

// The chrome the insights cards share: a rounded panel in the control background colour with a faint
// outline, its content 16 pt in from every side.
class InsightsCardFrame : public QWidget
{
    Q_OBJECT
public:
    explicit InsightsCardFrame(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

    // A plain-text label in `points` of the body font, in the secondary colour when `secondary`.
    QLabel* cardLabel(const QString& text, double points, QFont::Weight weight = QFont::Normal, bool secondary = false);

private:
    void colourSecondaryLabel(QLabel* label) const;

    // Recoloured when the desktop's palette changes.
    QList<QPointer<QLabel>> m_secondaryLabels;
};
