#pragma once

#include <QPointer>
#include <QWidgetAction>

// The status menu's first item: it carries the card, which the menu shows in place of a text row. It
// is never chosen: a click on the card's background leaves the menu open, as only the card's own
// controls act.
class SaylorenMenuCardItem : public QWidgetAction
{
    Q_OBJECT
public:
    // Takes ownership of `card`.
    explicit SaylorenMenuCardItem(QWidget* card, QObject* parent = nullptr);

    QWidget* card() const { return m_card; }

private:
    QPointer<QWidget> m_card;
};
