#include "platform/OwnerOnlyFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <filesystem>
#include <system_error>

namespace {
constexpr QFile::Permissions kFolderPermissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFilePermissions = QFile::ReadOwner | QFile::WriteOwner;
} // namespace

namespace OwnerOnlyFiles {

bool makeFolder(const QString& folder, QString* cause)
{
    // Made here rather than with QDir::mkpath, which keeps the reason to itself: writing a file
    // afterwards would only say that the folder does not exist.
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error) {
        if (cause) {
            *cause = QStringLiteral("the folder \"%1\" cannot be made: %2")
                         .arg(folder, QString::fromLocal8Bit(error.message()));
        }
        return false;
    }
    // Again on every call, so a folder whose modes were widened is narrowed.
    QFile::setPermissions(folder, kFolderPermissions);
    return true;
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* cause)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // The new file takes over the modes of the one it replaces unless told otherwise.
        file.setPermissions(kFilePermissions);
        if (file.write(bytes) == bytes.size() && file.commit())
            return true;
    }
    if (cause)
        *cause = file.errorString();
    return false;
}

bool writeStore(const QString& path, const QByteArray& bytes, QString* cause)
{
    return makeFolder(QFileInfo(path).absolutePath(), cause) && writeFile(path, bytes, cause);
}

bool narrow(const QString& path)
{
    return QFile::setPermissions(path, kFilePermissions);
}

} // namespace OwnerOnlyFiles
