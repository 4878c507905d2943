#pragma once

#include <QPalette>
#include <QString>

class QPushButton;

// Fills `button` with the accent of `colours`, as the desktop marks a page's main button, its symbol
// drawn in the accent's text colour. Only the enabled looks are set, so a disabled button keeps the
// desktop's disabled look. Applied again when the palette changes.
void fillWithAccent(QPushButton* button, const QString& symbol, const QPalette& colours);
