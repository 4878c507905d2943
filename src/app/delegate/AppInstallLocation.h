#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

// Where the running program was started from, and its installation into the user's applications
// folder when it runs from a read-only mounted medium. The "bundle" is the folder that holds the
// program and everything it ships with.
class AppInstallLocation
{
public:
    struct Locations
    {
        // The running program's folder.
        QString bundlePath;
        // Path prefixes under which the desktop mounts removable media and images.
        QStringList volumePrefixes;
        // Where the folder is installed.
        QString destination;
        // The program's file name inside the folder.
        QString executableName;
        qint64 processId = 0;
        // Starts a program that outlives this one; false when it could not be started.
        std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
        // Asks this application to quit.
        std::function<void()> terminate;
    };

    // The running program's folder, "/media/" and "/run/media/", "~/Applications/Sayloren", the
    // program's own name and process, QProcess::startDetached and the application's quit.
    static Locations defaultLocations();

    // One entry on the permissions channel: the program's folder and whether it runs from an image.
    static void logLaunchLocation(const Locations& locations = defaultLocations());
    // The program's folder lies under a mounted volume and the folder that holds it is not writable.
    static bool isRunningFromDiskImage(const Locations& locations = defaultLocations());
    // Copies the program's folder to the destination and starts the installed copy, which waits for
    // this process to end; true when the copy was started and this process asked to quit. The copy
    // is made beside the destination and then put in its place, so a failed copy leaves the copy
    // installed before untouched and nothing half-copied behind.
    static bool moveToApplicationsAndRelaunch(const Locations& locations = defaultLocations());
};

// The version shown to people: the bundle information's "CFBundleShortVersionString" when it is a
// text, else "Unknown"; the build number: "CFBundleVersion" when it is a text, else "0".
QString appVersion(const QVariantMap& bundleInfo);
QString buildNumber(const QVariantMap& bundleInfo);
