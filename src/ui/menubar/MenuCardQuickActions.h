#pragma once

#include "ui/menubar/MenuCardQuickActionsModel.h"

#include <QAbstractButton>
#include <QWidget>

struct MenuCardServices;
class SaylorenMenuPresentationState;

// The overview's button row: a wide Dictate/Stop button with the shortcut, and Copy Last.
class MenuCardQuickActions : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kButtonHeight = 30;

    MenuCardQuickActions(
        MenuCardServices& services, SaylorenMenuPresentationState& presentation, QWidget* parent = nullptr);

    QAbstractButton* dictateButton() const;
    QAbstractButton* copyLastButton() const;
    const MenuCardQuickActionsModel::DictateButtonLabel& dictateLabel() const;
    const MenuCardQuickActionsModel::CopyLastButtonLabel& copyLastLabel() const;

    // Reads the services again; the tab calls it when the menu opens.
    void refresh();

private:
    class DictateButton;
    class CopyLastButton;

    MenuCardServices& m_services;
    SaylorenMenuPresentationState& m_presentation;
    DictateButton* m_dictate;
    CopyLastButton* m_copyLast;
};
