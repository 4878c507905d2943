#include "services/audio/AudioPlayerManager.h"
#include "support/HistoryItems.h"
#include "support/PrivacyTabStores.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeAudioPlayer.h"
#include "support/fakes/FakePasteboard.h"
#include "ui/dictionary/DictionaryPageModel.h"
#include "ui/history/HistoryView.h"
#include "ui/main/share/CardImageExport.h"
#include "ui/settings/PrivacySettingsView.h"
#include "ui/settings/SetupBackupPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

QByteArray exportedBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t exportedMode(const QString& path)
{
    struct stat status
    { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// Every export the user can aim at a file of their choosing, each written the way its page writes
// it, over one profile that holds a dictation and a custom spelling.
class ExportFilesTest : public testing::Test
{
protected:
    ExportFilesTest()
    {
        TranscriptionHistoryItem item = historyItemAt(env.clock().now(), QStringLiteral("dictated words"));
        profile.history.setTranscriptions({ item });
        profile.history.saveHistory();
        profile.dictionary.addCorrectSpelling(
            { QUuid::createUuid(), QStringLiteral("Kubernetes"), {}, true, env.clock().now() });
        cardExport.setImage(QImage(8, 8, QImage::Format_ARGB32));
    }

    struct ExportKind
    {
        const char* name;
        // The name chosen in the save panel.
        QString fileName;
        std::function<void(const QString&)> write;
        // Found only in what this export writes.
        QByteArray marker;
        // The data is the user's alone; a card image is a picture to share and gets the usual modes.
        mode_t mode = 0600;
    };

    QList<ExportKind> exportKinds()
    {
        return {
            { "setup", QStringLiteral("link.json"),
                [this](const QString& path) { privacyPage.setupBackup()->exportSetupTo(path); }, "Kubernetes" },
            { "all local data", QStringLiteral("link.json"),
                [this](const QString& path) { privacyPage.exportAllLocalDataTo(path); }, "dictated words" },
            { "dictionary", QStringLiteral("link.json"),
                [this](const QString& path) { EXPECT_EQ(dictionaryPage.exportDictionaryFile(path), std::nullopt); },
                "Kubernetes" },
            { "card image", QStringLiteral("link.png"), [this](const QString& path) { cardExport.save(path); },
                "\x89PNG", 0644 },
            { "history CSV", QStringLiteral("link.csv"),
                [this](const QString& path) {
                    historyPage->exportButton()->click();
                    profile.files.answer(path);
                },
                "dictated words" },
        };
    }

    ~ExportFilesTest() override { ::umask(m_umask); }

    // The usual modes of a new file are 0644, and no export can have them by chance.
    const mode_t m_umask = ::umask(022);
    TestEnvironment env;
    PrivacyTabStores profile { env.path("profile"), env.clock() };
    PrivacySettingsView privacyPage { profile.viewServices() };
    DictionaryPageModel dictionaryPage { profile.dictionary, env.clock() };
    FakePasteboard pasteboard;
    CardImageExport cardExport { { pasteboard, profile.errorLog, env.clock() }, QStringLiteral("Sayloren-Stats.png"),
        QStringLiteral("share") };
    AudioPlayerManager player { { [](const QString&, QString*) { return std::make_unique<FakeAudioPlayer>(1.0); },
        &env.clock() } };
    std::unique_ptr<HistoryView> historyPage = std::make_unique<HistoryView>(
        HistoryView::Dependencies { profile.history, player, [](const QString&, const QString&) {}, profile.files,
            [](const TranscriptionHistoryItem&, HistoryView::RetranscriptionCompletion) {} });
};

// Answering "Replace" for a name that is a symbolic link replaces the link, never the file it points
// at (another of the user's files), and never makes a file where a dangling link points. The user's
// data is written owner-only; a card image, made to be shared, with the usual modes.
TEST_F(ExportFilesTest, AnExportOverASymbolicLinkReplacesTheLinkNotItsTarget)
{
    const QString exports = env.path("exports");
    const QString elsewhere = env.path("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    for (const ExportKind& kind : exportKinds()) {
        for (const bool dangling : { false, true }) {
            SCOPED_TRACE(std::string(kind.name) + (dangling ? ", dangling link" : ", link to a file"));
            const QString target = QDir(elsewhere).filePath(QStringLiteral("precious-%1").arg(dangling));
            const QString link = QDir(exports).filePath(kind.fileName);
            ASSERT_TRUE(QDir(exports).removeRecursively() && QDir().mkpath(exports));
            QFile::remove(target);
            if (!dangling) {
                QFile file(target);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("the user's own words") == 20);
                file.close();
                ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
            }
            ASSERT_TRUE(QFile::link(target, link));

            kind.write(link);

            const QFileInfo written(link);
            EXPECT_FALSE(written.isSymLink());
            EXPECT_TRUE(written.isFile());
            EXPECT_TRUE(exportedBytes(link).contains(kind.marker));
            EXPECT_EQ(exportedMode(link), kind.mode);
            if (dangling) {
                EXPECT_FALSE(QFileInfo::exists(target));
            } else {
                EXPECT_EQ(exportedBytes(target), "the user's own words");
                EXPECT_EQ(exportedMode(target), mode_t(0604));
            }
            EXPECT_EQ(QDir(exports).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList(kind.fileName))
                << "no file is left beside the export";
        }
    }
}

} // namespace
