#pragma once

#include <QString>
#include <optional>

// Bytes an unprivileged writer may still use on the volume that holds `path` (or, for a path not
// made yet, its nearest existing parent); none when the file system does not say.
std::optional<qint64> availableDiskSpace(const QString& path);
