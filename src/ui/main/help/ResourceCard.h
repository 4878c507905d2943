#pragma once

#include "ui/common/PaintedButton.h"
#include "ui/main/help/HelpModel.h"

class ElidedLabel;
class QLabel;
class UrlOpener;

// A link card of the help page: the symbol on a blue tile, the title over a one-line description.
// A click, Space or Return opens the card's address in the browser.
class ResourceCard : public PaintedButton
{
    Q_OBJECT
public:
    ResourceCard(HelpModel::Resource resource, UrlOpener& opener, QWidget* parent = nullptr);

    const HelpModel::Resource& resource() const { return m_resource; }
    QLabel* titleLabel() const { return m_title; }
    ElidedLabel* descriptionLabel() const { return m_description; }

    // An address that does not parse opens nothing.
    void open();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    HelpModel::Resource m_resource;
    UrlOpener& m_opener;
    QLabel* m_title = nullptr;
    ElidedLabel* m_description = nullptr;
};
