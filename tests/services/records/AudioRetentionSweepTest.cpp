/*
 * Runs the clean-up of recordings and scratch files on real files in a test environment, with a
 * clock that the tests move by hand. The sweep under test shares the fixture's history, settings
 * and defaults, so tests fill these and the folders first, run it, and then compare files, paths
 * and the stored sweep date. Sweeps are asynchronous and have to be awaited. Deleting everything
 * removes the files during the call, but clears the paths in the history on a later turn of the
 * event loop.
 */
#include "services/records/AudioRetentionSweep.h"

#include "platform/UserDefaults.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/settings/AppSettings.h"
#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/RecordingKeychainStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// In seconds, as addSecs() takes them; the clock's advance() takes milliseconds, hence the factor
// 1000 in its calls.
constexpr qint64 kHour = 60 * 60;

// Members are built in the order of their declaration and the later ones use the earlier: the
// environment first, then the defaults, and the history last, since it needs the defaults and the
// folder.
class AudioRetentionSweepTest : public testing::Test
{
protected:
    AudioRetentionSweepTest()
    {
        // Scratch files get their birth time from the real clock.
        env.clock().setNow(QDateTime::currentDateTimeUtc());
        QDir().mkpath(scratch);
    }

    std::unique_ptr<AudioRetentionSweep> makeSweep()
    {
        // A new sweep works on the same history, settings and defaults, so a test can call this
        // repeatedly and the sweep finds whatever date the defaults hold.
        return std::make_unique<AudioRetentionSweep>(
            AudioRetentionSweep::Dependencies { history, settings, defaults, env.clock(), [this] { return scratch; } });
    }
    // Creates missing parent folders and returns the path, so that a call can stand directly in an
    // item's argument list.
    static QString writeFile(const QString& path, const QByteArray& bytes = "audio")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
        return path;
    }
    // The text doubles as the item's key for pathOf(), so it has to be unique within a test.
    TranscriptionHistoryItem item(const QString& text, qint64 ageSeconds, std::optional<QString> audio)
    {
        return { QUuid::createUuid(), env.clock().now().addSecs(-ageSeconds), 1.0, text, std::move(audio), text,
            std::nullopt, std::nullopt, text, std::nullopt };
    }
    // Gives no value both for an item without a recording and for an item that does not exist; a
    // test that cares about the difference has to check the history itself.
    std::optional<QString> pathOf(const QString& text) const
    {
        for (const TranscriptionHistoryItem& stored : history.transcriptions()) {
            if (stored.text == text)
                return stored.audioFilePath;
        }
        return std::nullopt;
    }

    TestEnvironment env;
    UserDefaults defaults { env.path("config/preferences.json"), env.clock() };
    RecordingKeychainStore keychain;
    AppSettings settings { defaults, keychain, env.clock() };
    QString folder = env.path("data/Sayloren/Recordings");
    QString scratch = env.path("runtime/sayloren");
    TranscriptionHistoryStore history { { defaults, folder, {} } };
};

TEST_F(AudioRetentionSweepTest, RemovesTheRecordingsOfItemsOlderThanTheRetentionPeriod)
{
    struct Case
    {
        // The days are turned into seconds, which can overflow: 213503982334602 × 86400 wrapped to
        // 64 bits would be 61184 s, about 17 hours, and even "23 hours" would lose its recording.
        // Zero and negative values act like one day.
        qint64 days;
        QStringList removed;
    };
    // An item exactly at the cutoff keeps its recording; one whose file is gone keeps its path.
    const Case cases[] = {
        { 0, { "25 hours", "8 days" } },
        { -3, { "25 hours", "8 days" } },
        { 1, { "25 hours", "8 days" } },
        { 7, { "8 days" } },
        { 9999, {} },
        // Days whose seconds pass the 64-bit range by less than a day.
        { 213503982334602, {} },
    };
    for (const Case& c : cases) {
        // The previous row removed files and paths, so both are set up afresh for each period.
        QDir(folder).removeRecursively();
        const QList<TranscriptionHistoryItem> items {
            item("23 hours", 23 * kHour, writeFile(folder + "/A.caf")),
            item("25 hours", 25 * kHour, writeFile(folder + "/B.caf")),
            item("one day", 24 * kHour, writeFile(folder + "/C.caf")),
            item("8 days", 8 * 24 * kHour, writeFile(folder + "/D.caf")),
            item("no audio", 40 * 24 * kHour, std::nullopt),
            item("file gone", 40 * 24 * kHour, folder + "/gone.caf"),
        };
        history.setTranscriptions(items);
        settings.setAudioRetentionDays(c.days);
        auto sweep = makeSweep();
        await(sweep->runRetentionSweep());

        // Compares with the local list, which still has the original paths after the history has
        // changed.
        for (const TranscriptionHistoryItem& stored : items) {
            const bool removed = c.removed.contains(stored.text);
            EXPECT_EQ(pathOf(stored.text), removed ? std::nullopt : stored.audioFilePath)
                << c.days << " " << stored.text.toStdString();
            // The item "file gone" had no file to begin with, so there is just its path to check.
            if (stored.audioFilePath && stored.text != "file gone") {
                EXPECT_EQ(QFile::exists(*stored.audioFilePath), !removed) << c.days << " " << stored.text.toStdString();
            }
        }
        // The date is stored even if nothing was removed, as with 9999 days.
        EXPECT_EQ(defaults.date(AudioRetentionSweep::lastSweepKey), env.clock().now()) << c.days;
        EXPECT_EQ(sweep->lastSweepDate(), env.clock().now()) << c.days;
    }
}

// The settings and the history belong to the main thread; the sweep's queue only touches files.
TEST_F(AudioRetentionSweepTest, SettingsHistoryAndDefaultsAreTouchedOnTheMainThreadOnly)
{
    settings.setAudioRetentionDays(1);
    history.setTranscriptions({ item("old", 48 * kHour, writeFile(folder + "/A.caf")),
        item("older", 49 * kHour, writeFile(folder + "/B.caf")), item("new", 0, writeFile(folder + "/C.caf")) });
    QStringList offMain;
    // Connected without a context object, so the lambda runs in the thread that emits the signal.
    // With a context it could be queued to another thread, and the check would say nothing.
    QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString& key) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMain << key;
    });
    QObject::connect(&history, &TranscriptionHistoryManager::transcriptionsChanged, [&] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMain << "transcriptions";
    });
    auto sweep = makeSweep();
    await(sweep->runRetentionSweep());
    EXPECT_FALSE(QFile::exists(folder + "/A.caf"));
    EXPECT_EQ(pathOf("old"), std::nullopt);
    EXPECT_EQ(pathOf("older"), std::nullopt);
    EXPECT_EQ(pathOf("new"), folder + "/C.caf");
    // One save for all removed recordings: one line in the history's journal.
    history.waitForWrites();
    QFile journal(history.historyFilePath());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_EQ(journal.readAll().count('\n'), 1);
    EXPECT_TRUE(defaults.contains(AudioRetentionSweep::lastSweepKey));
    EXPECT_EQ(offMain, QStringList());
}

TEST_F(AudioRetentionSweepTest, TheFirstSweepComesFiveSecondsAfterStartThenDaily)
{
    const QDateTime minuteAgo = env.clock().now().addSecs(-60);
    // A sweep only a minute ago does not put off the next one: it still comes after the short
    // first delay, not a day later.
    defaults.setDate(AudioRetentionSweep::lastSweepKey, minuteAgo);
    auto sweep = makeSweep();
    EXPECT_EQ(sweep->lastSweepDate(), minuteAgo);
    int sweeps = 0;
    // Counts sweeps by the change of their date, which works because the clock moves on between
    // them.
    QObject::connect(sweep.get(), &AudioCleanupManager::lastSweepDateChanged, [&] { ++sweeps; });

    // Starting again replaces the timer rather than adding one.
    sweep->startSweepTimer();
    sweep->startSweepTimer();
    // Stops one millisecond short and lets events run, so that a timer firing too early would be
    // counted.
    env.clock().advance(AudioRetentionSweep::kFirstSweepDelayMs - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(sweeps, 0);
    env.clock().advance(1);
    // The timer only starts the sweep; its end arrives later, so the test has to wait for it.
    EXPECT_TRUE(waitUntil([&] { return sweeps == 1; }));
    EXPECT_EQ(sweep->lastSweepDate(), env.clock().now());

    // The daily interval counts from the first sweep. A second timer left over from the repeated
    // start would show up as an extra sweep here.
    env.clock().advance(AudioRetentionSweep::kSweepIntervalMs - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(sweeps, 1);
    env.clock().advance(1);
    EXPECT_TRUE(waitUntil([&] { return sweeps == 2; }));
}

TEST_F(AudioRetentionSweepTest, DeleteAllRemovesEveryRecordingOfTheFolderAndClearsThePaths)
{
    auto sweep = makeSweep();
    // No folder yet: nothing to remove, and an owner-only folder afterwards.
    const AudioCleanupManager::DeletedAudio none = sweep->deleteAllArchivedAudio();
    EXPECT_EQ(none.files, 0);
    EXPECT_EQ(none.bytes, 0);
    struct stat info
    { };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: everything for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const QString outside = writeFile(env.path("data/Sayloren/outside.caf"), "keep");
    history.setTranscriptions({
        item("first", 0, writeFile(folder + "/A.caf", "abc")),
        item("second", 0, writeFile(folder + "/B.caf", "abcde")),
        item("outside", 0, outside),
    });
    // A recording that no item refers to is deleted as well, while hidden files and subfolders
    // stay.
    writeFile(folder + "/orphan.caf", "1234567");
    writeFile(folder + "/.hidden", "hi");
    writeFile(folder + "/sub/inner.caf", "x");

    const AudioCleanupManager::DeletedAudio deleted = sweep->deleteAllArchivedAudio();
    // A.caf, B.caf and orphan.caf with 3 + 5 + 7 = 15 bytes.
    EXPECT_EQ(deleted.files, 3);
    EXPECT_EQ(deleted.bytes, 15);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { ".hidden", "sub" }));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_EQ(defaults.date(AudioRetentionSweep::lastSweepKey), env.clock().now());

    // The paths are cleared once the caller's turn is over.
    EXPECT_TRUE(pathOf("first"));
    QCoreApplication::processEvents();
    EXPECT_EQ(pathOf("first"), std::nullopt);
    EXPECT_EQ(pathOf("second"), std::nullopt);
    // The file lies outside the folder and was not deleted, so its item keeps the path.
    EXPECT_EQ(pathOf("outside"), outside);
    // Clearing a path leaves the item and its text in the history.
    EXPECT_EQ(history.transcriptions().size(), 3);

    // Erase-all: the history is emptied at once and the queued updates find nothing.
    history.setTranscriptions({ item("again", 0, writeFile(folder + "/C.caf")) });
    sweep->deleteAllArchivedAudio();
    history.clearAll();
    QCoreApplication::processEvents();
    EXPECT_TRUE(history.transcriptions().isEmpty());
}

TEST_F(AudioRetentionSweepTest, ScratchFilesOfOursAreRemovedOnceADayOld)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Fixed names, a prefix with a UUID in upper or lower case, and a prefix with six random
    // characters all count as ours.
    const QStringList ours { "recording.caf", "apple_speech.caf", "cloud_upload.wav", "transcription.caf",
        "recording-" + uuid + ".caf", "decode-" + uuid.toUpper() + ".caf", "sensevoice-" + uuid + ".caf",
        "transcription-Ab12Cd.caf" };
    // The whole name has to fit: a leading dot, a further suffix or something other than a UUID
    // after "decode-" is enough to keep a file.
    const QStringList others { ".recording.caf", "muted-streams.json", "instance", "notes.caf", "decode-notauuid.caf",
        "recording.caf.bak" };
    for (const QString& name : ours + others)
        writeFile(scratch + "/" + name);
    auto sweep = makeSweep();

    // An hour below the limit, which also leaves room for the real time that passes between the
    // clock being set and the files being written.
    env.clock().advance(23 * kHour * 1000);
    await(sweep->removeStaleTemporaryFiles());
    for (const QString& name : ours + others)
        EXPECT_TRUE(QFile::exists(scratch + "/" + name)) << name.toStdString();

    // Now 23 + 2 = 25 hours old. The other files are of the same age, so their names alone keep
    // them.
    env.clock().advance(2 * kHour * 1000);
    await(sweep->removeStaleTemporaryFiles());
    for (const QString& name : ours)
        EXPECT_FALSE(QFile::exists(scratch + "/" + name)) << name.toStdString();
    for (const QString& name : others)
        EXPECT_TRUE(QFile::exists(scratch + "/" + name)) << name.toStdString();
}

} // namespace
