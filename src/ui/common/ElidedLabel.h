#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

// Plain text on at most a given number of lines, wrapped at words, the last line cut with an
// ellipsis when more follows; on one line the view may choose where the text is cut (its tail, its
// middle). It may be narrowed to almost nothing, so a row's controls keep their size and the text
// gives way. Text from outside never renders as markup here.
class ElidedLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    ElidedLabel(const QString& text, int maximumLines, QWidget* parent = nullptr);
    // One line, cut as `mode` says.
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    int maximumLines() const { return m_maximumLines; }
    void setMaximumLines(int lines);
    // Unset: the palette's window text.
    void setColor(const QColor& color);
    Qt::TextElideMode elideMode() const { return m_elideMode; }
    // Where each line sits across the width; lines are centred vertically.
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // The lines shown at `width`, as drawn.
    QStringList linesForWidth(int width) const;
    // Whether the text shown at the current width is cut.
    bool isElided() const;
    // The lines shown at the current width, one per line.
    QString shownText() const { return linesForWidth(width()).join(QLatin1Char('\n')); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList layOut(int width) const;

    QString m_text;
    int m_maximumLines = 1;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QColor m_color;
    // The lines of the last few widths laid out: a layout asks for several widths in turn, and a
    // list of long clips asks often.
    static constexpr int kCachedWidths = 4;
    mutable QList<std::pair<int, QStringList>> m_cachedLines;
};
