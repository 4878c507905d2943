#pragma once

#include "app/delegate/NavigationTargets.h"
#include "ui/common/PaintedButton.h"
#include "ui/main/SidebarModel.h"

#include <QAbstractButton>
#include <functional>

class QVariantAnimation;

// One page row of the main window's sidebar: the page's icon tile and label, tinted and enlarged by
// its state, with a selection bar when its page is shown. The whole row takes clicks, Space and
// Return; the pointer entering and leaving it is reported to the sidebar, which owns the hover.
class ModernSidebarItem : public PaintedButton
{
    Q_OBJECT
public:
    ModernSidebarItem(
        NavigationItem item, bool isSelected, bool isHovered, std::function<void()> action, QWidget* parent = nullptr);
    ~ModernSidebarItem() override;

    NavigationItem item() const { return m_item; }
    bool isSelected() const { return m_isSelected; }
    bool isHovered() const { return m_isHovered; }
    void setSelected(bool selected);
    void setHovered(bool hovered);
    // The style the row settles on for its state.
    SidebarModel::RowStyle targetStyle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void pointerEntered();
    void pointerLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void restyle(bool animated);
    SidebarModel::RowStyle shownStyle() const;

    NavigationItem m_item;
    bool m_isSelected;
    bool m_isHovered;
    std::function<void()> m_action;
    SidebarModel::RowStyle m_from;
    SidebarModel::RowStyle m_to;
    QVariantAnimation* m_animation = nullptr;
};
