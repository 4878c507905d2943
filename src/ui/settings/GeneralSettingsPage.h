#pragma once

#include <QWidget>

class LaunchAtLoginManager;
class QCheckBox;

// The General tab: for now the switch that starts the application at login.
class GeneralSettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit GeneralSettingsPage(LaunchAtLoginManager& launchAtLogin, QWidget* parent = nullptr);

    QCheckBox* launchAtLoginToggle() const { return m_launchAtLogin; }

private:
    QCheckBox* m_launchAtLogin = nullptr;
};
