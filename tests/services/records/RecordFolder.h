#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Small file helpers of the record-store tests.
namespace RecordFolder {

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Side files of a log, sorted by name.
inline QStringList sideFiles(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({ pattern }, QDir::Files, QDir::Name);
}

// Sets or clears the immutable attribute: nothing in an immutable folder can be renamed,
// created or removed, even by root, so the store's rename and copy both fail.
inline bool setImmutable(const QString& path, bool immutable)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Clears the attribute again when the test ends, so the temporary folder can be removed.
class ImmutableGuard
{
public:
    explicit ImmutableGuard(QString path)
        : m_path(std::move(path))
        , m_set(setImmutable(m_path, true))
    { }
    ~ImmutableGuard() { release(); }
    bool isSet() const { return m_set; }
    void release()
    {
        if (m_set)
            setImmutable(m_path, false);
        m_set = false;
    }

private:
    QString m_path;
    bool m_set;
};

} // namespace RecordFolder
