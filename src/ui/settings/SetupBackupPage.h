#pragma once

#include <QPointer>
#include <QWidget>

class ConfigurationBackupManager;
class FileChooser;
class QMessageBox;

// The Privacy tab's setup transfer: export the setup to "Sayloren-Setup.json" and import one,
// asking first when the file would turn on what can run commands or send dictations away. Each
// outcome is reported through `reported`, for the tab's status line.
class SetupBackupPage : public QWidget
{
    Q_OBJECT
public:
    SetupBackupPage(ConfigurationBackupManager& backups, FileChooser& files, QWidget* parent = nullptr);

    // What the buttons do once the user has chosen a file.
    void exportSetupTo(const QString& path);
    void importSetupFrom(const QString& path);

    // The question about what an imported file would turn on, while it is open.
    QMessageBox* commandQuestion() const;

signals:
    void reported(const QString& text);

private:
    void chooseExportFile();
    void chooseImportFile();
    void writeSetup(const QString& path, const QByteArray& bytes);

    ConfigurationBackupManager& m_backups;
    FileChooser& m_files;
    QPointer<QMessageBox> m_question;
};
