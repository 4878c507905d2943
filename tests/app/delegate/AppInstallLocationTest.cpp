/*
 * Exercises moving a program folder from a mounted volume into an applications folder, using real
 * files, links, modes and processes inside a temporary environment. The fixture builds a small
 * bundle whose program is a shell script, and its locations() points the code under test at that
 * bundle with callbacks that record starts and count terminations. Each move is then judged from
 * three sides: the files at the destination, the stray entries beside it, and what was started or
 * terminated. After a successful move the started script runs on its own, so a test waits for its
 * output before the temporary folder goes. Two further tests check image detection and version
 * texts without the fixture.
 */
#include "app/delegate/AppInstallLocation.h"

#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Missing parent folders are made first, so a caller can name a deep path in one call. An ASSERT
// here returns from this helper alone: the calling test is marked failed but runs on. Without a
// permissions argument the file keeps the mode the system gives new files.
void writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    if (permissions) {
        ASSERT_TRUE(file.setPermissions(permissions));
    }
}

void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// Root passes over permission bits; for as long as it lives, this thread gives up that power, as an
// ordinary user has none of it.
class WithoutPermissionOverride
{
public:
    WithoutPermissionOverride()
    {
        // If the capabilities cannot be read, m_dropped stays false and the destructor changes
        // nothing.
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = { m_saved[0], m_saved[1] };
        // Only the effective bit is cleared. The permitted one stays, which is what allows the
        // destructor to raise the capability again. The two capabilities are numbers 1 and 2, so
        // both fall in reduced[0], with masks 0x2 and 0x4.
        for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutPermissionOverride()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    // Version 3 of this interface passes 64 capability bits as two 32-bit structures, hence the
    // arrays of two. Process id 0 means the calling thread.
    __user_cap_header_struct m_header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_saved[2] {};
    bool m_dropped = false;
};

// A file that cannot be opened reads as empty, so a wait loop can poll for one that does not exist
// yet.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(AppInstallLocationTest, onlyAFolderUnderAVolumeWhoseParentIsReadOnlyCountsAsAnImage)
{
    TestEnvironment env;
    const QString volume = env.path(QStringLiteral("media"));
    QDir().mkpath(volume + QStringLiteral("/stick/Sayloren"));
    struct Case
    {
        QString bundle;
        QStringList prefixes;
        bool expected;
    };
    // A folder counts when it lies under one of the prefixes and its parent is read-only. The
    // second case meets the prefix but has a writable parent; the third has the read-only parent
    // but other prefixes. In the last, "/proc/sy/" must not match "/proc/sys/Sayloren": the prefix
    // has a slash where the path has an "s".
    const Case cases[] = {
        // The kernel's own settings folder is read-only even for root, as a mounted image is.
        { QStringLiteral("/proc/sys/Sayloren"), { QStringLiteral("/proc/") }, true },
        { volume + QStringLiteral("/stick/Sayloren"), { volume + QStringLiteral("/") }, false },
        { QStringLiteral("/proc/sys/Sayloren"), { QStringLiteral("/media/"), QStringLiteral("/run/media/") }, false },
        { QStringLiteral("/proc/sys/Sayloren"), { QStringLiteral("/proc/sy/") }, false },
    };
    for (const Case& c : cases) {
        AppInstallLocation::Locations locations;
        locations.bundlePath = c.bundle;
        locations.volumePrefixes = c.prefixes;
        EXPECT_EQ(AppInstallLocation::isRunningFromDiskImage(locations), c.expected) << c.bundle.toStdString();
    }
}

// Gives each test a fresh bundle under image/ and a destination under home/Applications that does
// not exist until the test or the move creates it.
class InstallTest : public testing::Test
{
protected:
    void SetUp() override
    {
        bundle = env.path(QStringLiteral("image/Sayloren"));
        applications = env.path(QStringLiteral("home/Applications"));
        destination = applications + QStringLiteral("/Sayloren");
        launched = env.path(QStringLiteral("launched.txt"));
        // The program writes the arguments it was started with.
        writeFile(bundle + QStringLiteral("/sayloren"),
            QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(launched).toUtf8(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(bundle + QStringLiteral("/lib/libsayloren.so"), "library");
        // The link's target is relative, so a faithful copy of it points at the library beside it
        // in the destination and no longer at the image.
        ASSERT_EQ(::symlink("libsayloren.so",
                      QFile::encodeName(bundle + QStringLiteral("/lib/libsayloren.so.1")).constData()),
            0);
    }

    // The callbacks capture the fixture, so the returned value must not outlive the test. A test
    // may change a field before passing it on, as the one with a missing program does.
    AppInstallLocation::Locations locations()
    {
        AppInstallLocation::Locations l;
        l.bundlePath = bundle;
        l.volumePrefixes = { env.path(QStringLiteral("image/")) };
        l.destination = destination;
        l.executableName = QStringLiteral("sayloren");
        l.processId = 4242;
        // The program is noted before the start is tried, so a start that fails is in the list
        // too.
        l.startDetached = [this](const QString& program, const QStringList& arguments) {
            started.append(program);
            return QProcess::startDetached(program, arguments);
        };
        l.terminate = [this] { ++terminations; };
        return l;
    }

    // What the destination's folder holds besides the installed copy.
    QStringList leftovers() const
    {
        // Hidden entries have to be asked for, because the working folders of a move have names
        // that begin with a dot.
        QStringList names = QDir(applications).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("Sayloren"));
        return names;
    }

    TestEnvironment env;
    QString bundle;
    QString applications;
    QString destination;
    QString launched;
    QStringList started;
    int terminations = 0;
};

TEST_F(InstallTest, theFolderReplacesTheOlderCopyAndTheInstalledProgramIsStartedToWaitForThisOne)
{
    // A file the bundle lacks tells replacing from merging: it would survive if the new files were
    // merely copied over the old ones.
    writeFile(destination + QStringLiteral("/old-version.txt"), "old");

    ASSERT_TRUE(AppInstallLocation::moveToApplicationsAndRelaunch(locations()));

    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/old-version.txt")));
    EXPECT_EQ(readFile(destination + QStringLiteral("/lib/libsayloren.so")), "library");
    // symLinkTarget() gives an absolute path, so a link that still led to the image would show
    // here.
    EXPECT_EQ(QFileInfo(destination + QStringLiteral("/lib/libsayloren.so.1")).symLinkTarget(),
        destination + QStringLiteral("/lib/libsayloren.so"));
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/sayloren")).isExecutable());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    EXPECT_EQ(started, QStringList { destination + QStringLiteral("/sayloren") });
    EXPECT_EQ(terminations, 1);
    // The detached script runs at its own pace. The shell creates the file before echo fills it,
    // so the closing newline is the sign that the whole line is there.
    ASSERT_TRUE(waitUntil([&] { return readFile(launched).endsWith('\n'); }));
    EXPECT_EQ(readFile(launched), "--relaunch-wait-pid 4242\n");
}

TEST_F(InstallTest, whatAMoveCutShortLeftBesideTheDestinationIsRemovedByTheNextOne)
{
    writeFile(destination + QStringLiteral("/old-version.txt"), "old");
    writeFile(applications + QStringLiteral("/.Sayloren.installing-0a1b2c3d4e5f/sayloren"), "half");
    writeFile(applications + QStringLiteral("/.Sayloren.replaced-0a1b2c3d4e5f/old-version.txt"), "older");
    // Someone else's hidden folder of a similar name is not ours to remove.
    writeFile(applications + QStringLiteral("/.SaylorenNotes.installing-x/keep.txt"), "keep");

    ASSERT_TRUE(AppInstallLocation::moveToApplicationsAndRelaunch(locations()));

    // The name must match up to the dot after "Sayloren". ".Sayloren.installing-0a1b2c3d4e5f"
    // does, while ".SaylorenNotes.installing-x" differs at that very character and stays.
    EXPECT_EQ(leftovers(), QStringList { QStringLiteral(".SaylorenNotes.installing-x") });
    // The started program writes into the test's folder; it is let finish before the folder goes.
    ASSERT_TRUE(waitUntil([&] { return readFile(launched).endsWith('\n'); }));
}

TEST_F(InstallTest, readOnlyFoldersAsADiscHasThemAreRemovedAllTheSame)
{
    // The program's folders come read-only from the disc, and so does the copy installed from it before.
    writeFile(destination + QStringLiteral("/share/old-version.txt"), "old");
    // Modes are set after the files are written, since an ordinary user cannot create anything in
    // a folder of mode 0555.
    setMode(destination + QStringLiteral("/share"), 0555);
    setMode(bundle + QStringLiteral("/lib"), 0555);
    // What earlier moves cut short left: a read-only and an unreadable folder, a file, a dangling link.
    const QString stale = applications + QStringLiteral("/.Sayloren.installing-0a1b2c3d4e5f");
    writeFile(stale + QStringLiteral("/lib/libsayloren.so"), "half");
    writeFile(stale + QStringLiteral("/share/notes.txt"), "half");
    setMode(stale + QStringLiteral("/lib"), 0555);
    // With mode 0 the owner cannot even list the folder, so its contents can be removed only once
    // its mode has been changed.
    setMode(stale + QStringLiteral("/share"), 0);
    writeFile(applications + QStringLiteral("/.Sayloren.installing-file"), "half");
    ASSERT_EQ(
        ::symlink("gone", QFile::encodeName(applications + QStringLiteral("/.Sayloren.installing-link")).constData()),
        0);

    {
        // The scope covers both moves and the checks between them. Run as root without it, the
        // modes set above would hinder nothing and the test would prove nothing.
        const WithoutPermissionOverride asAUser;
        ASSERT_TRUE(AppInstallLocation::moveToApplicationsAndRelaunch(locations()));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
        // The share folder existed only in the older copy, so its absence shows that a read-only
        // folder was really removed.
        EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/share")));

        // A later copy that fails part way leaves nothing of itself either, read-only folders and all.
        ASSERT_EQ(::mkfifo(QFile::encodeName(bundle + QStringLiteral("/zz-pipe")).constData(), 0600), 0);
        EXPECT_FALSE(AppInstallLocation::moveToApplicationsAndRelaunch(locations()));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
        // This library comes from the first move, which the failed second one must leave in place.
        EXPECT_EQ(readFile(destination + QStringLiteral("/lib/libsayloren.so")), "library");
    }
    ASSERT_TRUE(waitUntil([&] { return readFile(launched).endsWith('\n'); }));
    // Write permission is given back so that an ordinary user can delete the temporary folder with
    // its contents.
    setMode(bundle + QStringLiteral("/lib"), 0755);
    setMode(destination + QStringLiteral("/lib"), 0755);
}

TEST_F(InstallTest, aCopyThatFailsKeepsTheOlderCopyAndLeavesNothingHalfCopied)
{
    writeFile(destination + QStringLiteral("/old-version.txt"), "old");
    // A pipe has no place in a program folder: the copy stops there, after the files before it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(bundle + QStringLiteral("/zz-pipe")).constData(), 0600), 0);

    EXPECT_FALSE(AppInstallLocation::moveToApplicationsAndRelaunch(locations()));

    EXPECT_EQ(readFile(destination + QStringLiteral("/old-version.txt")), "old");
    // The older copy had no program file, so one appearing here would mean that new files reached
    // the destination before the copy was complete.
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/sayloren")));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(terminations, 0);
}

TEST_F(InstallTest, anUnwritableDestinationFailsWithoutStartingAnything)
{
    // The applications "folder" is a file: nothing can be made in it.
    writeFile(applications, "not a folder");

    EXPECT_FALSE(AppInstallLocation::moveToApplicationsAndRelaunch(locations()));

    EXPECT_EQ(readFile(applications), "not a folder");
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(terminations, 0);
}

TEST_F(InstallTest, aProgramThatCannotStartLeavesTheInstalledCopyAndThisProcessRunning)
{
    AppInstallLocation::Locations l = locations();
    // The name matters only at the start, after the folder has been copied. The move therefore
    // returns false although the new copy is in place, and this process must not be terminated, as
    // nothing has taken over from it.
    l.executableName = QStringLiteral("missing-program");

    EXPECT_FALSE(AppInstallLocation::moveToApplicationsAndRelaunch(l));

    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/sayloren")).isExecutable());
    EXPECT_EQ(terminations, 0);
}

// Each text is looked up under its own key, with no borrowing: a bundle with only a build number
// still has the version "Unknown". The number 24 is not text and counts as absent. A missing build
// number becomes "0".
TEST(AppInstallLocationTest, versionTextsFallBackWhenTheBundleLacksThemOrHoldsNoText)
{
    EXPECT_EQ(appVersion({ { "CFBundleShortVersionString", "2.4" }, { "CFBundleVersion", "311" } }), "2.4");
    EXPECT_EQ(buildNumber({ { "CFBundleShortVersionString", "2.4" }, { "CFBundleVersion", "311" } }), "311");
    EXPECT_EQ(appVersion({ { "CFBundleVersion", "311" } }), "Unknown");
    EXPECT_EQ(appVersion({ { "CFBundleShortVersionString", 24 } }), "Unknown");
    EXPECT_EQ(buildNumber({ { "CFBundleShortVersionString", "2.4" } }), "0");
}

} // namespace
