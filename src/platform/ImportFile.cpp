#include "platform/ImportFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ImportFile {

namespace {

Error failure(Failure kind, const QString& reason)
{
    return Error(reason, static_cast<int>(kind));
}

Error systemFailure(int error)
{
    return failure(Failure::unreadable, QString::fromLocal8Bit(std::strerror(error)));
}

class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

Expected<QByteArray> read(const QString& path, qint64 maximumBytes)
{
    // Opened without waiting: opening a pipe for reading otherwise waits for a writer, for ever. What
    // was opened is then looked at, not the name, which could have changed in between.
    const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        return unexpected(systemFailure(errno));
    struct stat status
    { };
    if (::fstat(file.get(), &status) != 0)
        return unexpected(systemFailure(errno));
    if (!S_ISREG(status.st_mode))
        return unexpected(failure(Failure::notAFile, QStringLiteral("it is a folder, a device or a pipe, not a file")));
    const auto tooLarge = [maximumBytes] {
        return failure(Failure::tooLarge, QStringLiteral("it is larger than %1 MB").arg(maximumBytes / (1024 * 1024)));
    };
    if (status.st_size > maximumBytes)
        return unexpected(tooLarge());

    // Up to one byte past the limit, for a file that has grown since it was looked at.
    QByteArray bytes(status.st_size + 1, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled <= maximumBytes) {
        if (filled == bytes.size())
            bytes.resize(std::min<qint64>(bytes.size() * 2, maximumBytes + 1));
        const ssize_t got = ::read(file.get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return unexpected(systemFailure(errno));
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > maximumBytes)
        return unexpected(tooLarge());
    bytes.truncate(filled);
    return bytes;
}

} // namespace ImportFile
