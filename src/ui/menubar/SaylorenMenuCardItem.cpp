#include "ui/menubar/SaylorenMenuCardItem.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Holds the card in the menu. A click the card leaves to its parent would reach the menu, which
// takes it as choosing the item and closes; the host keeps it.
class CardHost : public QWidget
{
public:
    explicit CardHost(QWidget* card)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(card);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace

SaylorenMenuCardItem::SaylorenMenuCardItem(QWidget* card, QObject* parent)
    : QWidgetAction(parent)
    , m_card(card)
{
    setDefaultWidget(new CardHost(card));
}
