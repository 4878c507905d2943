#pragma once

#include "ui/settings/PermissionsPrivacySettingsViewModel.h"

#include <QWidget>
#include <array>

class Accessibility;
class PermissionRow;
class PermissionsManager;

// The Permissions tab: the microphone, accessibility trust and screen recording, whether each is
// granted and a button that starts the grant of each one missing. Every status is the manager's; the
// tab follows its changes and owns no permission logic.
class PermissionsPrivacySettingsView : public QWidget
{
    Q_OBJECT
public:
    // `accessibility` is the one the manager checks: the tab asks it, without a prompt, whether trust
    // is already there.
    PermissionsPrivacySettingsView(
        PermissionsManager& permissions, Accessibility& accessibility, QWidget* parent = nullptr);

    PermissionRow* row(PermissionsPrivacySettingsViewModel::Permission permission) const;

private:
    PermissionsPrivacySettingsViewModel::Flags flags() const;
    void refresh();
    void grant(PermissionsPrivacySettingsViewModel::Permission permission);

    PermissionsManager& m_permissions;
    Accessibility& m_accessibility;
    std::array<PermissionRow*, 3> m_rows {};
};
