#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QString>

// A file the user asked us to write somewhere of their choosing (a setup, all local data, the
// dictionary, a card image, the history as CSV). What it holds is theirs alone, and the place may be
// anything the file dialog let them pick, a symbolic link included.
namespace ExportFile {

// Writes `bytes` to `path` in one step: a new owner-only (0600) file is written beside it and then
// renamed over `path`. An entry already at `path` is replaced, never written through: a symbolic link
// becomes the exported file and the file it pointed at stays as it was; a failure leaves whatever was
// there untouched and no stray file behind. A folder whose file system keeps no permissions (so the
// file would be readable by others) is refused before any byte is written.
Expected<void> write(const QString& path, const QByteArray& bytes);

} // namespace ExportFile
