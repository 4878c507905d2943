/*
 * Writes a recording to a new private file and ties that file to an object whose destructor
 * removes it. The object is made before the first byte is written, so a failed write or close
 * removes the file as the error is returned.
 */
#include "services/recognition/TemporaryAudioFile.h"

#include "platform/PrivateFiles.h"

#include <QUuid>
#include <cerrno>
#include <cstring>
#include <unistd.h>

Expected<std::shared_ptr<TemporaryAudioFile>> TemporaryAudioFile::write(const QString& prefix, const QByteArray& data)
{
    const QString name = prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".caf");
    QString error;
    const int fd = PrivateFiles::createExclusive(name, &error);
    if (fd < 0)
        return unexpected(Error(QStringLiteral("The recording could not be written for transcription: ") + error));
    // From here the file exists, so the owner removes it on every way out.
    std::shared_ptr<TemporaryAudioFile> file(new TemporaryAudioFile(name, PrivateFiles::path(name)));
    const char* bytes = data.constData();
    qsizetype left = data.size();
    // One call may write only part of the data: if 4 of 10 bytes go out, the pointer moves on by 4
    // and 6 remain. Empty data skips the loop and leaves an empty file.
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, static_cast<size_t>(left));
        // An interrupted call wrote nothing, so the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // The reason is read before close, which may change errno.
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return unexpected(Error(QStringLiteral("The recording could not be written for transcription: ") + reason));
        }
        bytes += written;
        left -= written;
    }
    // Some write errors are reported only on closing.
    if (::close(fd) != 0)
        return unexpected(Error(QStringLiteral("The recording could not be written for transcription: ")
            + QString::fromLocal8Bit(std::strerror(errno))));
    return file;
}

TemporaryAudioFile::TemporaryAudioFile(QString name, QString path)
    : m_name(std::move(name))
    , m_path(std::move(path))
{ }

TemporaryAudioFile::~TemporaryAudioFile()
{
    PrivateFiles::remove(m_name);
}
