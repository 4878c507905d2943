#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QString>

// A file the user asked us to write somewhere of their choosing (a setup, all local data, the
// dictionary, the history as CSV, a card image). The place may be anything the file dialog let them
// pick, a symbolic link included.
namespace ExportFile {

// Who may read the written file.
enum class Readers
{
    // The user's data: their dictations, words and settings are theirs alone.
    ownerOnly,
    // A picture made to be shared: the modes any new file of the user gets, so it can be saved to a
    // stick or a folder whose file system keeps no permissions.
    asUsual,
};

// Writes `bytes` to `path` in one step: a new file is written beside it and then renamed over `path`.
// An entry already at `path` is replaced, never written through: a symbolic link becomes the exported
// file and the file it pointed at stays as it was; a failure leaves whatever was there untouched and
// no stray file behind. An owner-only file is 0600 before its first byte, and a folder whose file
// system keeps no permissions (so the file would be readable by others) is refused before any byte
// is written.
Expected<void> write(const QString& path, const QByteArray& bytes, Readers readers = Readers::ownerOnly);

} // namespace ExportFile
