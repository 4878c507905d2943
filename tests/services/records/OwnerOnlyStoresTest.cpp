/*
 * Checks that four stores keep their folder at mode 0700 and their files at 0600. Each case writes
 * its store once into a new folder, then the modes are widened by hand and it writes again, so
 * both creation and repair are covered. A shared counter, captured by reference, makes the second
 * write differ from the first.
 */
#include "platform/UserDefaults.h"
#include "services/records/CloudUsageMeter.h"
#include "services/records/PerfStore.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The mask drops the file type and keeps the permission bits. A path that can't be read gives 0,
// which matches neither 0700 nor 0600, so a missing folder is reported as wrong.
unsigned modeOf(const QString& path)
{
    struct stat info
    { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void setMode(const QString& path, unsigned mode)
{
    // ASSERT_EQ returns from this helper alone; the calling test goes on.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// The process's umask for the life of the object.
class Umask
{
public:
    explicit Umask(mode_t mask)
        : m_previous(::umask(mask))
    { }
    // The umask belongs to the whole process, so leaving it changed would affect tests that run
    // later.
    ~Umask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

// What in `folder` has other modes than an owner-only store: the folder itself (0700) and every
// file in it (0600), each with its mode.
QStringList notOwnerOnly(const QString& folder)
{
    QStringList wide;
    if (modeOf(folder) != 0700)
        wide << QStringLiteral("folder %1").arg(modeOf(folder), 0, 8);
    // Hidden files are included, so a leftover whose name starts with a dot is checked too.
    // Subfolders are not entered.
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (modeOf(entry.filePath()) != 0600)
            wide << QStringLiteral("%1 %2").arg(entry.fileName()).arg(modeOf(entry.filePath()), 0, 8);
    }
    return wide;
}

TEST(OwnerOnlyStores, RecordsAreTheUsersAloneWhateverTheUmaskAndTheModesLeftBefore)
{
    // Under this umask, files made with the usual modes come out as 0644 and folders as 0755, so
    // the narrow modes have to come from the stores themselves.
    const Umask umask(022);
    TestEnvironment env;
    UserDefaults settings { env.path("settings/preferences.json"), env.clock() };
    int round = 0;
    struct Case
    {
        const char* name;
        QString folder;
        QString file;
        // Writes the store once more, with something new each time.
        std::function<void()> write;
    };
    const QList<Case> cases {
        { "cloud usage log", env.path("meter"), env.path("meter/usage-meter.json"),
            [&] {
                // One record at most: from the second write on, a backup is copied first.
                CloudUsageMeter meter(env.path("meter/usage-meter.json"), 1, env.clock());
                meter.record({ QStringLiteral("Deepgram"), QStringLiteral("nova-3"), 60.0 + round, env.clock().now(),
                    QStringLiteral("streamed") });
            } },
        { "performance store", env.path("perf"), env.path("perf/performance-sessions.json"),
            [&] {
                // The cap of 1 makes the second append trim the log, so a backup appears next to
                // it and is checked as well.
                PerfStore store(env.path("perf/performance-sessions.json"), 1, settings, env.clock());
                PerformanceMonitor::TranscriptionMetrics metrics;
                metrics.transcriptionProcessingTime = 0.5 + round;
                store.append(PerfStore::SessionRecord::fromMetrics(metrics, env.clock().now()));
            } },
        { "preferences with a value in a file of its own", env.path("config"), env.path("config/preferences.json"),
            [&] {
                UserDefaults defaults(env.path("config/preferences.json"), env.clock());
                defaults.setString(QStringLiteral("name"), QString::number(round));
                // A value of this size is kept in a file of its own, which gives the folder a
                // second file to check. The letter changes with the round.
                defaults.setData(
                    QStringLiteral("history"), QByteArray(UserDefaults::kSeparateFileBytes, char('a' + round)));
                defaults.flush();
                ASSERT_TRUE(defaults.lastWriteSucceeded());
            } },
        { "recordings", env.path("Recordings"), env.path("Recordings/6F0C1D2E-0000-4A4A-9B9B-123456789ABC.caf"),
            [&] {
                TranscriptionHistoryStore history({ settings, env.path("Recordings"), {} });
                // The same id as in the case's file name, so the second round writes over the
                // first recording instead of adding another.
                const QUuid fileId = QUuid::fromString(QStringLiteral("{6F0C1D2E-0000-4A4A-9B9B-123456789ABC}"));
                ASSERT_TRUE(history.saveAudio(QByteArray(100 + round, 'x'), fileId));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        round = 0;
        c.write();
        // Makes sure the store wrote where the case says, before the modes of that folder are
        // taken to mean anything.
        ASSERT_TRUE(QFileInfo::exists(c.file));
        EXPECT_EQ(notOwnerOnly(c.folder), QStringList());

        // As an older version or a copy by hand left them: everything readable by all.
        setMode(c.folder, 0755);
        for (const QFileInfo& entry : QDir(c.folder).entryInfoList(QDir::Files))
            setMode(entry.filePath(), 0644);
        ++round;
        c.write();
        EXPECT_EQ(notOwnerOnly(c.folder), QStringList());
    }
}

} // namespace
