#pragma once

#include <QString>

// Where the application keeps its files.
namespace AppPaths {

// The folders follow the desktop's base directories for this user (XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_RUNTIME_DIR) as the environment names them at each call.
QString configDir();
QString dataDir();
// Saved recordings.
QString recordingsDir();
// Made on first use, owner-only.
QString runtimeDir();

// Creates `path` (and parents) when missing; false when it cannot be made.
bool ensureDirectory(const QString& path);

} // namespace AppPaths
