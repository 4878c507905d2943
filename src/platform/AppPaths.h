#pragma once

#include <QString>

// Where the application keeps its files. Tests redirect everything under one temporary root.
namespace AppPaths {

// The user's configuration folder of the app (the preferences file lives here).
QString configDir();
// The app's data folder ("Application Support/Sayloren" of the original design).
QString dataDir();
// Saved recordings.
QString recordingsDir();
// A private per-user folder for temporary files we create (never fixed names in the shared /tmp).
QString runtimeDir();

// Redirects every folder under `root` (config/, data/, runtime/); an empty root restores the defaults.
void setRootForTesting(const QString& root);
QString rootForTesting();

// Creates `path` (and parents) when missing; false when it cannot be made.
bool ensureDirectory(const QString& path);

} // namespace AppPaths
