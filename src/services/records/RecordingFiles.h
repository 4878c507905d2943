#pragma once

#include <QString>

// Recordings are deleted and transcribed again by paths read from the stored history; only files
// directly inside the recordings folder are ever removed or read, whatever a path says.
namespace RecordingFiles {

// True when `path` names an entry directly inside `folder`; a path with a "." or ".." part beyond
// the folder never does, nor does a symbolic link.
bool isInside(const QString& folder, const QString& path);

} // namespace RecordingFiles
