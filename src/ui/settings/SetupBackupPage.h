#pragma once

#include <QWidget>

class ConfigurationBackupManager;
class QLabel;

// The Privacy tab's setup transfer: export the setup to "Sayloren-Setup.json" and import one,
// asking before keeping any shell command an imported power mode names.
class SetupBackupPage : public QWidget
{
    Q_OBJECT
public:
    explicit SetupBackupPage(ConfigurationBackupManager& backups, QWidget* parent = nullptr);

    QString statusText() const;

private:
    void exportSetup();
    void importSetup();
    void setStatus(const QString& text);

    ConfigurationBackupManager& m_backups;
    QLabel* m_status = nullptr;
};
