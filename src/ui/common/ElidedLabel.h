#pragma once

#include <QLabel>

// One line of plain text that fits the width it is given by eliding, where the text is cut being a
// choice of the view (its tail, its middle). Text from outside never renders as markup here.
class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    Qt::TextElideMode elideMode() const { return m_mode; }
    // The text as drawn in the current width.
    QString shownText() const;

    // One line of the whole text.
    QSize sizeHint() const override;
    // As narrow as a layout wants: the text elides instead of widening its row.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString oneLine() const;

    Qt::TextElideMode m_mode;
};
