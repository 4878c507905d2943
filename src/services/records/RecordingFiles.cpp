#include "services/records/RecordingFiles.h"

#include <QDir>
#include <QFileInfo>

namespace RecordingFiles {

bool isInside(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty() || !QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(folder))
        return false;
    // The system resolves ".." after following a link, so "<folder>/<link>/../x" can lie anywhere;
    // the comparison below only sees the text. The folder's own spelling is the user's.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    const QStringView rest = path.startsWith(prefix) ? QStringView(path).mid(prefix.size()) : QStringView(path);
    for (const QStringView segment : rest.split(u'/')) {
        if (segment == u"." || segment == u"..")
            return false;
    }
    const QFileInfo entry(QDir::cleanPath(path));
    const QString name = entry.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // A link may lead anywhere: reading through it would read, and send, whatever file it names.
    if (entry.isSymLink())
        return false;
    return entry.absolutePath() == QDir::cleanPath(folder);
}

} // namespace RecordingFiles
