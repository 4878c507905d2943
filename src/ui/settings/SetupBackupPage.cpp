#include "ui/settings/SetupBackupPage.h"

#include "services/settings/ConfigurationBackupManager.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kJsonFilter = QStringLiteral("JSON (*.json)");
}

SetupBackupPage::SetupBackupPage(ConfigurationBackupManager& backups, QWidget* parent)
    : QWidget(parent)
    , m_backups(backups)
{
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Move to Another Computer"), this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* buttons = new QHBoxLayout;
    auto* exportButton = new QPushButton(QStringLiteral("Export Setup…"), group);
    exportButton->setToolTip(QStringLiteral("Dictionary, power modes, trigger rules, filler words and preferences as "
                                            "JSON. API keys are never included."));
    auto* importButton = new QPushButton(QStringLiteral("Import Setup…"), group);
    importButton->setToolTip(QStringLiteral(
        "Merge a setup file from another computer. Existing entries are kept, so importing twice is safe."));
    buttons->addWidget(exportButton);
    buttons->addWidget(importButton);
    buttons->addStretch(1);
    groupLayout->addLayout(buttons);
    auto* footnote = new QLabel(
        QStringLiteral("Moves your configuration only: API keys and dictation history never move."), group);
    footnote->setTextFormat(Qt::PlainText);
    groupLayout->addWidget(footnote);
    layout->addWidget(group);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);
    layout->addStretch(1);

    connect(exportButton, &QPushButton::clicked, this, &SetupBackupPage::exportSetup);
    connect(importButton, &QPushButton::clicked, this, &SetupBackupPage::importSetup);
}

QString SetupBackupPage::statusText() const
{
    return m_status->text();
}

void SetupBackupPage::setStatus(const QString& text)
{
    m_status->setText(text);
}

void SetupBackupPage::exportSetup()
{
    const QByteArray bytes = ConfigurationBackupManager::encode(m_backups.makeBackup());
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export Setup"),
        QDir::home().filePath(ConfigurationBackupManager::setupFileName), kJsonFilter);
    if (path.isEmpty())
        return;
    const Expected<void> written = ConfigurationBackupManager::writeFile(path, bytes, true);
    if (!written) {
        setStatus(QStringLiteral("Export failed: %1").arg(written.error().message));
        return;
    }
    setStatus(QStringLiteral("Exported your setup to %1.").arg(QFileInfo(path).fileName()));
}

void SetupBackupPage::importSetup()
{
    const QString path
        = QFileDialog::getOpenFileName(this, QStringLiteral("Import Setup"), QDir::homePath(), kJsonFilter);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setStatus(QStringLiteral("Import failed: %1").arg(file.errorString()));
        return;
    }
    const auto backup = ConfigurationBackupManager::decode(file.readAll());
    if (!backup) {
        setStatus(QStringLiteral("Import failed: %1").arg(description(backup.error())));
        return;
    }
    bool keepCommands = false;
    const auto commands = m_backups.commandsToConfirm(*backup);
    if (!commands.isEmpty()) {
        QMessageBox question(QMessageBox::Warning, QStringLiteral("Import Shell Commands?"),
            ConfigurationBackupManager::commandConfirmationText(commands), QMessageBox::NoButton, this);
        question.setTextFormat(Qt::PlainText);
        QPushButton* keep = question.addButton(QStringLiteral("Keep Commands"), QMessageBox::AcceptRole);
        QPushButton* drop = question.addButton(QStringLiteral("Import Without Commands"), QMessageBox::RejectRole);
        question.setDefaultButton(drop);
        question.exec();
        keepCommands = question.clickedButton() == keep;
    }
    setStatus(ConfigurationBackupManager::importReport(m_backups.importBackup(*backup, keepCommands)));
}
