#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QString>

// A file the user chose in an open panel to import (a setup, a dictionary). The panel lets them pick
// anything its folder lists: a named pipe, which blocks the program until someone writes to it, or a
// device such as /dev/zero, which never ends. Only a regular file, or a link to one, is read, and only
// up to a limit, so neither can hold or fill the program.
namespace ImportFile {

// Why a file was not read; the code of the Error that read gives.
enum class Failure
{
    // The system refused to open or read it; the Error's text is its reason.
    unreadable = 1,
    // A folder, a device, a pipe or a socket.
    notAFile,
    // Longer than the limit the caller set.
    tooLarge,
};

// The whole file at `path`, or why not. The Error's text ends a sentence that begins with the file's
// name ("it is ...", or the system's reason).
Expected<QByteArray> read(const QString& path, qint64 maximumBytes);

} // namespace ImportFile
