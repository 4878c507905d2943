#include "services/records/RecordingFiles.h"

#include <QDir>
#include <QFileInfo>

namespace RecordingFiles {

bool isInside(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty() || !QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(folder))
        return false;
    const QFileInfo entry(QDir::cleanPath(path));
    const QString name = entry.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return entry.absolutePath() == QDir::cleanPath(folder);
}

} // namespace RecordingFiles
