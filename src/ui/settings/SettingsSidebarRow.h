#pragma once

#include "app/delegate/NavigationTargets.h"
#include "ui/common/KeyboardFocusRing.h"

#include <QWidget>
#include <functional>

// One tab in the settings sidebar: its symbol and title on a rounded, accent-tinted ground when
// selected. The whole row takes the click; with the keyboard focus Space or Return choose it and the
// arrow keys move to the row above or below.
class SettingsSidebarRow : public QWidget
{
    Q_OBJECT
public:
    SettingsSidebarRow(SettingsTab tab, bool isSelected, std::function<void()> action, QWidget* parent = nullptr);

    SettingsTab tab() const { return m_tab; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool isSelected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QFont titleFont() const;

    SettingsTab m_tab;
    bool m_isSelected;
    std::function<void()> m_action;
    bool m_pressed = false;
    KeyboardFocusRing m_focusRing;
};
