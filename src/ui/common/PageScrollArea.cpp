/*
 * Makes an empty scroll area; the caller puts the page in, and widgetResizable then keeps it
 * fitted to the view.
 */
#include "ui/common/PageScrollArea.h"

#include <QScrollArea>

QScrollArea* pageScrollArea(QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFocusPolicy(Qt::NoFocus);
    return area;
}
