#pragma once

#include "ui/settings/PermissionsPrivacySettingsViewModel.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

// One permission of the Permissions tab: its name, what it is needed for and, on the right, a green
// "Granted" or a "Grant" button that runs `action`. It keeps no state: the tab hands it each new row.
class PermissionRow : public QWidget
{
    Q_OBJECT
public:
    PermissionRow(
        const PermissionsPrivacySettingsViewModel::Row& row, std::function<void()> action, QWidget* parent = nullptr);

    void setRow(const PermissionsPrivacySettingsViewModel::Row& row);

    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }
    QLabel* relaunchNoteLabel() const { return m_relaunchNote; }
    QLabel* guidanceLabel() const { return m_guidance; }
    QWidget* grantedLabel() const { return m_granted; }
    QPushButton* grantButton() const { return m_grantButton; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();

    std::function<void()> m_action;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_relaunchNote = nullptr;
    QLabel* m_guidance = nullptr;
    QWidget* m_granted = nullptr;
    QLabel* m_grantedIcon = nullptr;
    QLabel* m_grantedText = nullptr;
    QPushButton* m_grantButton = nullptr;
};
