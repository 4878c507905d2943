#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

// A small symbol before a line of plain text in one colour, as the notes of a settings card show
// them: the caption font, the secondary colour unless a warning asks for another.
class SymbolTextLine : public QWidget
{
    Q_OBJECT
public:
    explicit SymbolTextLine(QWidget* parent = nullptr);

    // An empty symbol shows the text alone; an invalid colour is the secondary colour.
    void setLine(const QString& symbol, const QString& text, const QColor& color = QColor());
    QString symbol() const { return m_symbol; }
    QString text() const;
    // The colour the line is drawn in now.
    QColor color() const;
    QLabel* textLabel() const { return m_text; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLine();

    QString m_symbol;
    QColor m_color;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
};
