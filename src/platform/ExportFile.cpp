#include "platform/ExportFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ExportFile {

namespace {

Error systemError(int error)
{
    return Error(QString::fromLocal8Bit(std::strerror(error)));
}

// The new file beside the chosen name, made exclusively so that a name planted in the folder is never
// opened, and removed again unless it took the chosen name's place.
class NewFile
{
public:
    NewFile(const QString& folder, const QString& name, mode_t mode)
    {
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            const QString suffix = QString::number(QRandomGenerator::system()->generate64(), 36);
            m_path = QFile::encodeName(QDir(folder).filePath(QLatin1Char('.') + name + QLatin1Char('.') + suffix));
            // The mode is narrowed by the umask; 0600 stays 0600.
            m_fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            m_error = m_fd < 0 ? errno : 0;
            if (m_fd < 0 && m_error != EEXIST)
                break;
        }
    }
    ~NewFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_placed && !m_path.isEmpty() && m_error == 0)
            ::unlink(m_path.constData());
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    int descriptor() const { return m_fd; }
    int error() const { return m_error; }

    Expected<void> write(const QByteArray& bytes)
    {
        for (qsizetype written = 0; written < bytes.size();) {
            const ssize_t count
                = ::write(m_fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return unexpected(systemError(errno));
            written += count;
        }
        // On disk before it takes the place of an earlier export, so a crash cannot leave an empty file.
        if (::fsync(m_fd) != 0 || ::close(std::exchange(m_fd, -1)) != 0)
            return unexpected(systemError(errno));
        return {};
    }

    // rename() replaces the directory entry itself, whatever kind it is, and never follows a link.
    Expected<void> placeAt(const QString& path)
    {
        if (::rename(m_path.constData(), QFile::encodeName(path).constData()) != 0)
            return unexpected(systemError(errno));
        m_placed = true;
        return {};
    }

private:
    QByteArray m_path;
    int m_fd = -1;
    int m_error = 0;
    bool m_placed = false;
};

} // namespace

Expected<void> write(const QString& path, const QByteArray& bytes, Readers readers)
{
    // Beside the chosen name, so that the rename stays on one file system and is atomic. The folder is
    // taken as named, not resolved, and the file's own name is never resolved: a link there is what
    // gets replaced.
    const QFileInfo chosen(path);
    const bool ownerOnly = readers == Readers::ownerOnly;
    NewFile file(chosen.absolutePath(), chosen.fileName(), ownerOnly ? 0600 : 0666);
    if (file.descriptor() < 0)
        return unexpected(systemError(file.error()));

    if (ownerOnly) {
        struct stat status
        { };
        if (::fstat(file.descriptor(), &status) != 0 || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            return unexpected(Error(QStringLiteral("the file's permissions could not be restricted to its owner")));
    }
    if (const Expected<void> written = file.write(bytes); !written)
        return written;
    return file.placeAt(path);
}

} // namespace ExportFile
