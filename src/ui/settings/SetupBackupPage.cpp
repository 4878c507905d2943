/*
 * Exports the configuration to a JSON file and merges such a file back in. Exporting encodes a
 * backup and writes it; importing reads, decodes and reviews the file, and asks the user before
 * merging if the review lists anything. The file choosers and the question answer through
 * callbacks, so the methods that open them do not wait for the outcome. Results and failures go
 * out through the reported signal, while a cancelled file choice reports nothing.
 */
#include "ui/settings/SetupBackupPage.h"

#include "platform/ExportFile.h"
#include "platform/ImportFile.h"
#include "services/settings/ConfigurationBackupManager.h"
#include "ui/common/FileChooser.h"
#include "ui/settings/PrivacySettingsModel.h"
#include "ui/settings/SettingsForm.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kSetupJsonFilter = QStringLiteral("JSON (*.json)");
// Twice what a setup of a hundred thousand word replacements takes.
constexpr qint64 kMaximumSetupBytes = 64 * 1024 * 1024;
} // namespace

SetupBackupPage::SetupBackupPage(ConfigurationBackupManager& backups, FileChooser& files, QWidget* parent)
    : QWidget(parent)
    , m_backups(backups)
    , m_files(files)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    auto* section = new SettingsSection(QStringLiteral("Move to Another Computer"), this);
    // Created without a parent because section->addWidget takes ownership further down.
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(12);
    auto* exportButton = new QPushButton(QStringLiteral("Export Setup…"), buttons);
    exportButton->setToolTip(QStringLiteral("Dictionary, power modes, trigger rules, filler words and preferences as "
                                            "JSON. API keys are never included."));
    auto* importButton = new QPushButton(QStringLiteral("Import Setup…"), buttons);
    importButton->setToolTip(QStringLiteral(
        "Merge a setup file from another computer. Existing entries are kept, so importing twice is safe."));
    buttonRow->addWidget(exportButton);
    buttonRow->addWidget(importButton);
    buttonRow->addStretch(1);
    section->addWidget(buttons);
    section->addCaption(QStringLiteral("Moves your configuration only: API keys and dictation history never move."));
    layout->addWidget(section);

    connect(exportButton, &QPushButton::clicked, this, &SetupBackupPage::chooseExportFile);
    connect(importButton, &QPushButton::clicked, this, &SetupBackupPage::chooseImportFile);
}

void SetupBackupPage::chooseExportFile()
{
    // The setup as it is at the click, whatever changes while the panel is open.
    const QByteArray bytes = ConfigurationBackupManager::encode(m_backups.makeBackup());
    FileChooser::Request request { QStringLiteral("Export Setup"), {}, ConfigurationBackupManager::setupFileName,
        { kSetupJsonFilter }, QStringLiteral("json") };
    // The page may be gone by the time the chooser answers, so the callback holds a QPointer and
    // tests it before use. The encoded bytes are captured by value, as the local is gone by then.
    // No path means the choice was cancelled, and nothing is written.
    m_files.chooseFileToSave(window(), request, [page = QPointer(this), bytes](const std::optional<QString>& path) {
        if (page && path)
            page->writeSetup(*path, bytes);
    });
}

void SetupBackupPage::chooseImportFile()
{
    FileChooser::Request request { QStringLiteral("Import Setup"), {}, {}, { kSetupJsonFilter }, {} };
    // The same guard as for exporting; the file is not read until a path has come back.
    m_files.chooseFileToOpen(window(), request, [page = QPointer(this)](const std::optional<QString>& path) {
        if (page && path)
            page->importSetupFrom(*path);
    });
}

void SetupBackupPage::exportSetupTo(const QString& path)
{
    // Encodes the setup at the moment of the call, for a path that is already known, and shares
    // the writing and reporting with the chooser's route.
    writeSetup(path, ConfigurationBackupManager::encode(m_backups.makeBackup()));
}

void SetupBackupPage::writeSetup(const QString& path, const QByteArray& bytes)
{
    const Expected<void> written = ExportFile::write(path, bytes);
    if (!written) {
        emit reported(PrivacySettingsModel::exportFailedText(written.error().message));
        return;
    }
    // Only the file name is reported, without its folder.
    emit reported(PrivacySettingsModel::setupExportedText(QFileInfo(path).fileName()));
}

void SetupBackupPage::importSetupFrom(const QString& path)
{
    // The size limit is handed to the reader, and a failed read ends the import before anything is
    // decoded or merged.
    const Expected<QByteArray> bytes = ImportFile::read(path, kMaximumSetupBytes);
    if (!bytes) {
        // The two-argument arg fills both places in one pass. With two chained calls, a file named
        // "a%2.json" would have its own %2 replaced by the error text.
        emit reported(PrivacySettingsModel::importFailedText(
            QStringLiteral("\"%1\": %2.").arg(QFileInfo(path).fileName(), bytes.error().message)));
        return;
    }
    const auto backup = ConfigurationBackupManager::decode(*bytes);
    if (!backup) {
        emit reported(PrivacySettingsModel::importFailedText(description(backup.error())));
        return;
    }
    const ConfigurationBackupManager::ImportReview review = m_backups.reviewImport(*backup);
    // With nothing to ask about, the import runs at once, and the empty review passed along allows
    // nothing extra.
    if (review.isEmpty()) {
        emit reported(ConfigurationBackupManager::importReport(m_backups.importBackup(*backup, review)));
        return;
    }
    // Nothing is merged until the user has answered; the tab stays usable meanwhile.
    auto* question = new QMessageBox(QMessageBox::Warning, QStringLiteral("Allow What This Setup Turns On?"),
        ConfigurationBackupManager::reviewQuestionText(review), QMessageBox::NoButton, this);
    // The box is opened without waiting, so it has to delete itself once it is closed.
    question->setAttribute(Qt::WA_DeleteOnClose);
    // By default a message box guesses whether its text is markup; plain text shows any angle
    // brackets as they are written.
    question->setTextFormat(Qt::PlainText);
    if (const QString details = ConfigurationBackupManager::reviewQuestionDetails(review); !details.isEmpty())
        question->setDetailedText(details);
    QPushButton* all = question->addButton(QStringLiteral("Import All"), QMessageBox::AcceptRole);
    QPushButton* drop = question->addButton(QStringLiteral("Import Without Commands"), QMessageBox::RejectRole);
    // The default button and the Escape key both lead to the import that allows nothing listed, so
    // a stray key press does not choose Import All.
    question->setDefaultButton(drop);
    question->setEscapeButton(drop);
    // A yes covers what the question listed, nothing that has come up since.
    connect(
        question, &QMessageBox::buttonClicked, this, [this, all, pending = *backup, review](QAbstractButton* button) {
            // Both answers import the setup, and only the review passed along differs: the full
            // one for Import All, an empty one otherwise. The lambda works on its own copies
            // because the locals are gone when the answer arrives.
            const ConfigurationBackupManager::ImportReview allowed
                = button == all ? review : ConfigurationBackupManager::ImportReview {};
            emit reported(ConfigurationBackupManager::importReport(m_backups.importBackup(pending, allowed)));
        });
    m_question = question;
    // open() returns at once, so this method ends before the user answers, and the report is sent
    // from the handler above.
    question->open();
}

// Gives access to the box that importSetupFrom stored last. It deletes itself on closing, so a
// caller must not hold on to the pointer past the answer.
QMessageBox* SetupBackupPage::commandQuestion() const
{
    return m_question;
}
