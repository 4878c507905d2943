#pragma once

class QScrollArea;
class QWidget;

// The scrolling area of a page: no frame, the page as wide as the view (so no sideways scrolling),
// and no Tab stop of its own, since the controls inside take the focus and the area scrolls to them.
QScrollArea* pageScrollArea(QWidget* parent);
