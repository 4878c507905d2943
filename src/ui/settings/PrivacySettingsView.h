#pragma once

#include "ui/settings/PrivacySettingsModel.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>
#include <optional>

class AppSettings;
class Clock;
class ConfigurationBackupManager;
class FileChooser;
class QCheckBox;
class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;
class SetupBackupPage;
class UserDefaults;

// The Privacy tab: how long recordings are kept, the setup moved to another computer, the export
// of all local data, deleting the recordings, and erasing every local record after a confirmation.
// Every outcome shows in one status line at its foot.
class PrivacySettingsView : public QWidget
{
    Q_OBJECT
public:
    struct Services
    {
        AppSettings& settings;
        ConfigurationBackupManager& backups;
        FileChooser& files;
        UserDefaults& defaults;
        Clock& clock;
        PrivacySettingsModel::LocalStores stores;
        // Where the stores kept in files of their own are, for the copies they set aside.
        SetAsideCopies::StoreFiles setAsideFiles;
    };

    explicit PrivacySettingsView(Services services, QWidget* parent = nullptr);
    // The tab over the program's own services and whichever stores of local data are running.
    static PrivacySettingsView* makeShared(ConfigurationBackupManager& backups, QWidget* parent = nullptr);

    // What the buttons do once the user has chosen a file or confirmed.
    void exportAllLocalDataTo(const QString& path);
    void deleteCachedAudio();
    // Erases at once; the status line says "Erasing…" and the erase button is off until the stores'
    // writes have reached the disk or failed, and then tells what was erased.
    void eraseEverything();
    // Puts the erase confirmation on screen; nothing is erased until "Erase Everything" is clicked.
    void askToEraseEverything();

    QString statusBanner() const;
    SetupBackupPage* setupBackup() const { return m_setupBackup; }
    QMessageBox* eraseConfirmation() const;

private:
    void chooseExportFile();
    // The data export's bytes, or nothing (with the status line saying so) when it cannot be encoded.
    std::optional<QByteArray> encodeExport();
    void writeExport(const QString& path, const QByteArray& bytes);
    void setStatusBanner(const QString& text);
    QCoro::Task<> eraseAndReport();
    void showRetention();

    Services m_services;
    QCheckBox* m_keepAudio = nullptr;
    QComboBox* m_retention = nullptr;
    SetupBackupPage* m_setupBackup = nullptr;
    QPushButton* m_deleteAudio = nullptr;
    QPushButton* m_eraseButton = nullptr;
    QLabel* m_banner = nullptr;
    QPointer<QMessageBox> m_eraseConfirmation;
    bool m_erasing = false;
};
