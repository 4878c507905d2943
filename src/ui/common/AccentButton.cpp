/*
 * Recolours a push button through its own palette and gives it a matching icon.
 */
#include "ui/common/AccentButton.h"

#include "ui/common/SymbolIcon.h"

#include <QPushButton>

void fillWithAccent(QPushButton* button, const QString& symbol, const QPalette& colours)
{
    QPalette palette = button->palette();
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Button, colours.color(group, QPalette::Highlight));
        palette.setColor(group, QPalette::ButtonText, colours.color(group, QPalette::HighlightedText));
    }
    button->setPalette(palette);
    const int side = button->iconSize().height();
    // The icon is a finished picture that does not follow the palette, so it is redrawn here, at
    // the screen's pixel ratio to stay sharp.
    button->setIcon(QIcon(SymbolIcon::tinted(symbol, QSize(side, side),
        colours.color(QPalette::Active, QPalette::HighlightedText), button->devicePixelRatioF())));
}
