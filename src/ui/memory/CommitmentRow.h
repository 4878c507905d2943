#pragma once

#include "ui/memory/CommitmentRowModel.h"

#include <QWidget>
#include <functional>

class Pasteboard;
class QLabel;
class QMenu;
class QToolButton;

// One task on the tasks page: its completion toggle, title, state line, the sentence it was heard
// in and an actions menu that stays dim until the pointer is over the row. Every change goes
// through the page's actions; only "Copy task" acts here, on the pasteboard.
class CommitmentRow : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> onToggle;
        std::function<void()> onDismiss;
        std::function<void()> onDelete;
    };

    CommitmentRow(const Commitment& commitment, Actions actions, Pasteboard& pasteboard, QWidget* parent = nullptr);

    const CommitmentRowModel& model() const { return m_model; }
    bool isHovering() const { return m_hovering; }
    double menuOpacity() const { return CommitmentRowModel::menuOpacity(m_hovering); }
    double fillOpacity() const { return CommitmentRowModel::fillOpacity(m_hovering); }

    QToolButton* toggleButton() const { return m_toggle; }
    QToolButton* menuButton() const { return m_menuButton; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* statusLabel() const { return m_status; }
    // Null when the row has no such line.
    QLabel* dueLabel() const { return m_due; }
    QLabel* quoteLabel() const { return m_quote; }
    // A new menu each time, as a press on the menu button or a secondary click makes it.
    QMenu* makeActionsMenu(QWidget* parent) const;
    QMenu* makeContextMenu(QWidget* parent) const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);
    void fillMenu(QMenu* menu, const QList<CommitmentRowModel::MenuItem>& items) const;
    void updateMenuButton();
    // The colours taken from the row's palette, again when the theme changes.
    void paintColours();

    CommitmentRowModel m_model;
    Actions m_actions;
    Pasteboard& m_pasteboard;
    bool m_hovering = false;
    QToolButton* m_toggle = nullptr;
    QToolButton* m_menuButton = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_dot = nullptr;
    QLabel* m_due = nullptr;
    QLabel* m_quote = nullptr;
};
