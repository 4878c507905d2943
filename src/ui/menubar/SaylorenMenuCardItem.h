#pragma once

#include <QWidgetAction>

// The status menu's first item: it carries the card, which the menu shows in place of a text row and
// never highlights.
class SaylorenMenuCardItem : public QWidgetAction
{
    Q_OBJECT
public:
    // Takes ownership of `card`.
    explicit SaylorenMenuCardItem(QWidget* card, QObject* parent = nullptr);

    QWidget* card() const { return defaultWidget(); }
};
