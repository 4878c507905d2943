#pragma once

class QWidget;

namespace OverlayWindowFlags {
// Makes `window` a floating overlay: a frameless tool window above the others that is shown without
// being activated and never takes the keyboard focus. On X11 the window manager leaves it alone
// altogether, so none focuses, moves or confines it; its background is transparent, and the window
// paints its own card.
void apply(QWidget* window);
} // namespace OverlayWindowFlags
