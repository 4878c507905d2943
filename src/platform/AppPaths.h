#pragma once

#include <QString>

// Where the application keeps its files.
namespace AppPaths {

// The three folders everything else lives under.
struct Folders
{
    // The user's configuration folder of the app (the preferences file lives here).
    QString config;
    // The app's data folder ("Application Support/Sayloren" of the original design).
    QString data;
    // A private per-user folder for temporary files we create (never fixed names in the shared /tmp).
    QString runtime;

    bool operator==(const Folders&) const = default;
};

// Puts the app's files in `folders` from now on (the composition root's or a test's choice). An empty
// set returns to the desktop's folders for this user: the XDG base directories of the environment as
// it is at each call.
void setFolders(const Folders& folders);

QString configDir();
QString dataDir();
// Saved recordings.
QString recordingsDir();
// Made on first use, owner-only.
QString runtimeDir();

// Creates `path` (and parents) when missing; false when it cannot be made.
bool ensureDirectory(const QString& path);

} // namespace AppPaths
