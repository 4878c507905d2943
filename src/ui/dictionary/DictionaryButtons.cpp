#include "ui/dictionary/DictionaryButtons.h"

#include "ui/common/SymbolIcon.h"
#include "ui/common/ViewStyle.h"

#include <QPushButton>
#include <QToolButton>

QPushButton* dictionaryButton(const QString& text, const QString& symbol, bool prominent, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    if (!symbol.isEmpty())
        button->setIcon(SymbolIcon::icon(symbol));
    if (prominent) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, ViewStyle::accent(palette));
        palette.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
        button->setPalette(palette);
        if (!symbol.isEmpty())
            button->setIcon(
                QIcon(ViewStyle::symbolPixmap(parent, symbol, 16, palette.color(QPalette::HighlightedText))));
    }
    return button;
}

QToolButton* dictionarySymbolButton(
    const QString& symbol, const QColor& color, int side, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QIcon(ViewStyle::symbolPixmap(parent, symbol, side, color)));
    button->setIconSize(QSize(side, side));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
