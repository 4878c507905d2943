#pragma once

#include <QString>

// Recordings are deleted by paths read from the stored history; only files directly inside the
// recordings folder are ever removed, whatever a path says.
namespace RecordingFiles {

// True when `path` names an entry directly inside `folder`; a path with a "." or ".." part beyond
// the folder never does.
bool isInside(const QString& folder, const QString& path);

} // namespace RecordingFiles
