#pragma once

#include <QString>

class QPushButton;
class QToolButton;
class QColor;
class QWidget;

// The page's and sheets' push buttons: never default nor auto-default, since Return in a text field
// of the dictionary page does nothing. A prominent one is filled with the accent colour. `symbol` may
// be empty.
QPushButton* dictionaryButton(const QString& text, const QString& symbol, bool prominent, QWidget* parent);

// A borderless button that shows only `symbol` in `color`, `side` pixels square; `name` is what
// assistive tools and the tooltip say.
QToolButton* dictionarySymbolButton(
    const QString& symbol, const QColor& color, int side, const QString& name, QWidget* parent);
