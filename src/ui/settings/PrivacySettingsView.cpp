/*
 * Builds the Privacy tab and carries out what its controls ask for. Retention choices are written
 * to the settings and come back through change signals, so the controls show what is stored. An
 * export goes from encodeExport to writeExport, with a file chooser between them when started from
 * the button. An erase goes from the confirmation to a coroutine that may still be waiting after
 * the tab is gone. Setup reports, export, deletion and erase share one status line, where a new
 * message replaces the last.
 */
#include "ui/settings/PrivacySettingsView.h"

#include "core/Clock.h"
#include "platform/ExportFile.h"
#include "platform/UserDefaults.h"
#include "services/memory/CommitmentMemoryManager.h"
#include "services/memory/NotesManager.h"
#include "services/memory/SaylorenMemoryManager.h"
#include "services/notices/ErrorLogger.h"
#include "services/records/AudioCleanupManager.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/ConfigurationBackupManager.h"
#include "services/settings/SetAsideCopies.h"
#include "services/text/CorrectionLearner.h"
#include "services/updates/UpdateManager.h"
#include "ui/common/FileChooser.h"
#include "ui/common/PlainLabel.h"
#include "ui/settings/ExportBundle.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SetupBackupPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace PrivacySettingsModel;

// The services are held by reference and the stores as plain pointers, so they must outlive the
// tab. The retention controls are filled before their signals are connected, so the first fill
// writes nothing back.
PrivacySettingsView::PrivacySettingsView(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SettingsForm::kSectionSpacing);
    AppSettings& settings = m_services.settings;

    auto* retention = new SettingsSection(QStringLiteral("Audio Retention"), this);
    m_keepAudio = new QCheckBox(QStringLiteral("Keep Local Audio Recordings"));
    m_keepAudio->setToolTip(QStringLiteral("Saves the audio files along with history recordings."));
    retention->addWidget(m_keepAudio);
    m_retention = new QComboBox;
    // Items follow the order of retentionOptions(), so a picker index is also an index into that
    // list: 2 is "30 Days" in both.
    for (const RetentionOption& option : retentionOptions())
        m_retention->addItem(option.label, option.days);
    retention->addLabeledRow(QStringLiteral("Retention Period"), m_retention);
    layout->addWidget(retention);
    showRetention();
    connect(m_keepAudio, &QCheckBox::toggled, &settings, [&settings](bool on) { settings.setKeepAudioHistory(on); });
    // Activated also when the period already shown is picked again, which changes nothing.
    connect(m_retention, &QComboBox::activated, this, [this](int index) {
        // With 7 days stored, picking "7 Days" again stops here, while "30 Days" writes 30. A
        // stored number outside the list, such as 14, differs from each option, so any pick is
        // written.
        if (index >= 0 && index < retentionOptions().size()
            && retentionOptions()[index].days != m_services.settings.audioRetentionDays())
            m_services.settings.setAudioRetentionDays(retentionOptions()[index].days);
    });
    connect(&settings, &AppSettings::keepAudioHistoryChanged, this, &PrivacySettingsView::showRetention);
    connect(&settings, &AppSettings::audioRetentionDaysChanged, this, &PrivacySettingsView::showRetention);

    m_setupBackup = new SetupBackupPage(m_services.backups, m_services.files, this);
    connect(m_setupBackup, &SetupBackupPage::reported, this, &PrivacySettingsView::setStatusBanner);
    layout->addWidget(m_setupBackup);

    auto* localData = new SettingsSection(QStringLiteral("Your Local Data"), this);
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    auto* exportButton = new QPushButton(QStringLiteral("Export All Local Data…"), row);
    m_deleteAudio = new QPushButton(QStringLiteral("Delete Cached Audio Only"), row);
    m_deleteAudio->setEnabled(m_services.stores.audioCleanup != nullptr);
    rowLayout->addWidget(exportButton);
    rowLayout->addWidget(m_deleteAudio);
    rowLayout->addStretch(1);
    localData->addWidget(row);
    // '&' doubled: a single one would mark the next letter as the shortcut and hide itself.
    m_eraseButton = new QPushButton(QStringLiteral("Erase All Local History, Notes, Tasks && Logs…"));
    QPalette red = m_eraseButton->palette();
    red.setColor(QPalette::ButtonText, QColor(Qt::red));
    m_eraseButton->setPalette(red);
    auto* eraseRow = new QWidget;
    auto* eraseLayout = new QHBoxLayout(eraseRow);
    eraseLayout->setContentsMargins(0, 0, 0, 0);
    eraseLayout->addWidget(m_eraseButton);
    eraseLayout->addStretch(1);
    localData->addWidget(eraseRow);
    // Shown as written: it carries file names and error texts from outside.
    m_banner = SettingsForm::caption(QString());
    m_banner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_banner->hide();
    localData->addWidget(m_banner);
    layout->addWidget(localData);
    layout->addStretch(1);

    connect(exportButton, &QPushButton::clicked, this, &PrivacySettingsView::chooseExportFile);
    connect(m_deleteAudio, &QPushButton::clicked, this, &PrivacySettingsView::deleteCachedAudio);
    connect(m_eraseButton, &QPushButton::clicked, this, &PrivacySettingsView::askToEraseEverything);
}

PrivacySettingsView* PrivacySettingsView::makeShared(ConfigurationBackupManager& backups, QWidget* parent)
{
    // Filled by position: the order must match the fields of LocalStores. A null store is skipped
    // by the export and the erase.
    const LocalStores stores { TranscriptionHistoryManager::shared(), AudioCleanupManager::shared(),
        SaylorenMemoryManager::shared(), NotesManager::shared(), CommitmentMemoryManager::shared(),
        CorrectionLearner::shared(), &ErrorLogger::shared() };
    return new PrivacySettingsView({ AppSettings::shared(), backups, FileChooser::shared(), UserDefaults::standard(),
                                       Clock::shared(), stores, SetAsideCopies::StoreFiles::standard() },
        parent);
}

QString PrivacySettingsView::statusBanner() const
{
    // isHidden() tells whether the label itself was hidden, where isVisible() would also be false
    // while the tab is not on screen. A message set before the tab is shown is therefore still
    // returned.
    return m_banner->isHidden() ? QString() : m_banner->text();
}

void PrivacySettingsView::setStatusBanner(const QString& text)
{
    m_banner->setText(text);
    m_banner->setVisible(!text.isEmpty());
}

void PrivacySettingsView::showRetention()
{
    // Without the blocker, setChecked could emit toggled and send the value just read back to the
    // settings.
    const QSignalBlocker keepBlocker(m_keepAudio);
    const QSignalBlocker retentionBlocker(m_retention);
    m_keepAudio->setChecked(m_services.settings.keepAudioHistory());
    // A stored period that none of the options holds gives -1, which leaves the picker blank: 14
    // days shows no choice rather than a wrong one.
    m_retention->setCurrentIndex(retentionIndex(m_services.settings.audioRetentionDays()));
    m_retention->setEnabled(m_services.settings.keepAudioHistory());
}

// A null store leaves its part of the bundle as constructed, and the text shown after the write
// names that part. Empty bytes count as a failed encoding.
std::optional<QByteArray> PrivacySettingsView::encodeExport()
{
    ExportBundle bundle;
    bundle.exportedAt = m_services.clock.now();
    bundle.appVersion = ExportBundle::appVersionText(UpdateManager::bundleInfo());
    if (m_services.stores.history)
        bundle.transcriptions = m_services.stores.history->transcriptions();
    if (m_services.stores.notes)
        bundle.notes = m_services.stores.notes->notes();
    if (m_services.stores.commitments)
        bundle.commitments = m_services.stores.commitments->commitments();
    QByteArray bytes = bundle.encode();
    if (bytes.isEmpty()) {
        setStatusBanner(encodeFailedText());
        return std::nullopt;
    }
    return bytes;
}

void PrivacySettingsView::writeExport(const QString& path, const QByteArray& bytes)
{
    // Every transcript is in it: readable by its owner only, or not written at all.
    const Expected<void> written = ExportFile::write(path, bytes);
    if (!written) {
        setStatusBanner(exportFailedText(written.error().message));
        return;
    }
    setStatusBanner(dataExportedText(QFileInfo(path).fileName(), unavailableForExport(m_services.stores)));
}

void PrivacySettingsView::exportAllLocalDataTo(const QString& path)
{
    if (const std::optional<QByteArray> bytes = encodeExport())
        writeExport(path, *bytes);
}

void PrivacySettingsView::chooseExportFile()
{
    // Encoded before the chooser opens: a failure is reported without asking for a file, and the
    // export holds the data as it was at the click, whatever changes while the chooser is up.
    const std::optional<QByteArray> bytes = encodeExport();
    if (!bytes)
        return;
    FileChooser::Request request { QStringLiteral("Export All Local Data"), {}, ExportBundle::fileName,
        { QStringLiteral("JSON (*.json)") }, QStringLiteral("json") };
    // The answer may come after the tab is closed, hence the guarded pointer and the callback's
    // own copy of the bytes. A cancelled choice gives no path and leaves the status line as it
    // was.
    m_services.files.chooseFileToSave(
        window(), request, [view = QPointer(this), bytes = *bytes](const std::optional<QString>& path) {
            if (view && path)
                view->writeExport(*path, bytes);
        });
}

void PrivacySettingsView::deleteCachedAudio()
{
    if (!m_services.stores.audioCleanup)
        return;
    setStatusBanner(audioDeletedText(m_services.stores.audioCleanup->deleteAllArchivedAudio().files));
}

void PrivacySettingsView::eraseEverything()
{
    // One erase at a time; the button is off meanwhile.
    if (m_erasing)
        return;
    // The task starts running at the call and goes on after its handle is dropped. m_erasing is
    // set before its first wait, so a second call already finds it.
    static_cast<void>(eraseAndReport());
}

QCoro::Task<> PrivacySettingsView::eraseAndReport()
{
    // The erase runs to its end even when the tab is closed meanwhile; only then is nothing shown.
    QPointer<PrivacySettingsView> self(this);
    m_erasing = true;
    m_eraseButton->setEnabled(false);
    setStatusBanner(erasingText());
    // From this wait on the tab may be deleted, so no member may be touched before self is
    // checked.
    const EraseOutcome outcome
        = co_await eraseAllLocalData(m_services.stores, m_services.defaults, m_services.setAsideFiles);
    if (!self)
        co_return;
    m_erasing = false;
    m_eraseButton->setEnabled(true);
    setStatusBanner(erasedText(outcome));
}

void PrivacySettingsView::askToEraseEverything()
{
    // The pointer clears itself when the closed box is deleted, so a later request can open a new
    // one; while one is up, a second request does nothing.
    if (m_eraseConfirmation)
        return;
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Erase All Local Data?"),
        QStringLiteral("This permanently removes all local transcription history, Sayloren memory, notes, tasks, "
                       "learned corrections, cached audio files, and diagnostic logs from this computer. Your "
                       "settings, API keys and dictionary are kept."),
        QMessageBox::NoButton, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextFormat(Qt::PlainText);
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* erase = alert->addButton(QStringLiteral("Erase Everything"), QMessageBox::DestructiveRole);
    // Enter and Escape both land on Cancel, so erasing takes a deliberate choice of the other
    // button.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    connect(alert, &QMessageBox::buttonClicked, this, [this, erase](QAbstractButton* button) {
        if (button == erase)
            eraseEverything();
    });
    m_eraseConfirmation = alert;
    // Returns at once, with the box modal to its window; the answer arrives later through
    // buttonClicked.
    alert->open();
}

// Out of line: the header only names the box, and a caller that never sees its class can still ask for it.
QMessageBox* PrivacySettingsView::eraseConfirmation() const
{
    return m_eraseConfirmation;
}
