/*
 * Shows a single checkbox for starting the application at login and ties it both ways to
 * LaunchAtLoginManager: a click asks the manager for the change, and the manager's signal sets the
 * box.
 */
#include "ui/settings/GeneralSettingsPage.h"

#include "services/settings/LaunchAtLoginManager.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

GeneralSettingsPage::GeneralSettingsPage(LaunchAtLoginManager& launchAtLogin, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_launchAtLogin = new QCheckBox(QStringLiteral("Launch Sayloren at Login"), this);
    // Set before the signal is connected, so opening the page does not call setEnabled.
    m_launchAtLogin->setChecked(launchAtLogin.isEnabled());
    auto* help = new QLabel(QStringLiteral("Start Sayloren automatically when you log in to this computer."), this);
    help->setTextFormat(Qt::PlainText);
    layout->addWidget(m_launchAtLogin);
    layout->addWidget(help);
    layout->addStretch(1);

    connect(m_launchAtLogin, &QCheckBox::toggled, &launchAtLogin, &LaunchAtLoginManager::setEnabled);
    // The manager publishes the login item's real state after each change; the toggle shows that.
    connect(&launchAtLogin, &LaunchAtLoginManager::isEnabledChanged, m_launchAtLogin, [this](bool enabled) {
        // Without the blocker, setChecked would emit toggled and send the reported state back to
        // the manager as a new request.
        const QSignalBlocker blocker(m_launchAtLogin);
        m_launchAtLogin->setChecked(enabled);
    });
}
