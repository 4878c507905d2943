#include "platform/EngineFiles.h"

#include "EngineFilesLocations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace EngineFiles {

namespace {

QString programFolder()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

bool runsFromBuildFolder()
{
    const QString program = QFileInfo(programFolder()).canonicalFilePath();
    if (program.isEmpty())
        return true;
    // A removed build folder has no canonical path: no program runs from it.
    const QString build = QFileInfo(QStringLiteral(SAYLOREN_BUILD_FOLDER)).canonicalFilePath();
    return !build.isEmpty() && (program == build || program.startsWith(build + QLatin1Char('/')));
}

} // namespace

QString installedFolder()
{
    return QDir::cleanPath(programFolder() + QLatin1Char('/') + QStringLiteral(SAYLOREN_ENGINE_FOLDER_FROM_PROGRAM));
}

QString locate(const QString& name, const QString& buildTreePath)
{
    const QString installed = installedFolder() + QLatin1Char('/') + name;
    // An installed program never reaches into a build folder, which may be gone: what its prefix
    // lacks is reported as missing there.
    if (QFileInfo(installed).isFile() || !runsFromBuildFolder())
        return installed;
    return buildTreePath;
}

} // namespace EngineFiles
