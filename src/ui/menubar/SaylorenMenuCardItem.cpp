#include "ui/menubar/SaylorenMenuCardItem.h"

SaylorenMenuCardItem::SaylorenMenuCardItem(QWidget* card, QObject* parent)
    : QWidgetAction(parent)
{
    setDefaultWidget(card);
}
