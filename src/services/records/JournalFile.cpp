/*
 * Does the file work beneath a journal of JSON lines: parsing its bytes, appending a synced line,
 * replacing or deleting the file, and keeping numbered copies of damaged ones. Appending undoes a
 * failed write by cutting the file back, while replacing and deleting also sync the folder.
 */
#include "services/records/JournalFile.h"

#include "platform/OwnerOnlyFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loops because write may accept only part of the bytes; a call interrupted by a signal is tried
// again.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// A rename or a removal lasts only once its folder's entry is on the disk.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

JournalFile::Lines JournalFile::readLines(const QByteArray& bytes, const std::function<bool(const QJsonObject&)>& take)
{
    Lines lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const bool lastUnterminated = end < 0;
        if (lastUnterminated) {
            end = bytes.size();
            lines.unterminated = true;
        }
        // Wraps the bytes without copying them, so the line is valid only while `bytes` lives.
        const QByteArray line = QByteArray::fromRawData(bytes.constData() + start, end - start);
        // For an unterminated line this lands past the end and stops the loop.
        start = end + 1;
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            // A last line cut short is a save a crash interrupted: nothing in it can be had back, so
            // it is not kept aside, where a copy would keep what the user deletes afterwards.
            if (!lastUnterminated)
                lines.damaged = true;
            continue;
        }
        // An unterminated last line that still parses is used like the others.
        if (!take(document.object()))
            lines.damaged = true;
    }
    return lines;
}

JournalFile::JournalFile(QString filePath)
    : m_filePath(std::move(filePath))
{ }

bool JournalFile::prepareFolder() const
{
    return OwnerOnlyFiles::makeFolder(QFileInfo(m_filePath).absolutePath());
}

bool JournalFile::appendLine(const QByteArray& line)
{
    if (!prepareFolder())
        return false;
    const int fd = ::open(QFile::encodeName(m_filePath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat info
    { };
    // The size before the write is where a failed append is cut back to, which relies on there
    // being no second writer.
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return false;
    }
    // Again on every write, so a file whose permissions were widened is narrowed.
    (void)::fchmod(fd, 0600);
    // Success needs the sync as well as the write; a line that may not have reached the disk is
    // cut off again.
    const bool ok = writeAll(fd, line) && ::fdatasync(fd) == 0;
    if (!ok)
        (void)::ftruncate(fd, info.st_size);
    ::close(fd);
    return ok;
}

bool JournalFile::replaceAll(const QByteArray& bytes)
{
    if (!prepareFolder())
        return false;
    // The new file is synced before it takes the journal's name.
    if (!OwnerOnlyFiles::writeFile(m_filePath, bytes))
        return false;
    syncFolder(QFileInfo(m_filePath).absolutePath());
    return true;
}

bool JournalFile::remove()
{
    const QFileInfo info(m_filePath);
    // exists() follows links, so a dangling link needs its own test to be removed too.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!QFile::remove(m_filePath))
        return false;
    syncFolder(info.absolutePath());
    return true;
}

QList<std::pair<qint64, QString>> JournalFile::unreadableCopies() const
{
    const QFileInfo info(m_filePath);
    const QString prefix = info.fileName() + QStringLiteral(".corrupt-");
    // Escaped because the file name's dots would match any character; only names ending in digits
    // count as copies.
    const QRegularExpression pattern(u'^' + QRegularExpression::escape(prefix) + QStringLiteral("(\\d+)$"));
    const QDir folder = info.dir();
    QList<std::pair<qint64, QString>> copies;
    for (const QString& name : folder.entryList({ prefix + u'*' }, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch())
            copies.append({ match.captured(1).toLongLong(), folder.filePath(name) });
    }
    // Sorts by number, not name, so copy 10 comes after copy 9.
    std::sort(copies.begin(), copies.end());
    return copies;
}

void JournalFile::removeUnreadableCopies() const
{
    for (const auto& copy : unreadableCopies())
        QFile::remove(copy.second);
}

std::optional<QString> JournalFile::keepUnreadableCopy() const
{
    const QList<std::pair<qint64, QString>> copies = unreadableCopies();
    // One above the highest number in use, so the name is free; QFile::copy does not overwrite.
    const qint64 number = copies.isEmpty() ? 1 : copies.last().first + 1;
    const QFileInfo info(m_filePath);
    const QString aside = info.dir().filePath(info.fileName() + QStringLiteral(".corrupt-") + QString::number(number));
    if (!QFile::copy(m_filePath, aside))
        return std::nullopt;
    OwnerOnlyFiles::narrow(aside);
    // `copies` was listed before the new copy, hence the minus one: with 1, 2 and 3 present and 4
    // just made, only 1 is deleted. A failed copy returns earlier and deletes nothing.
    for (qsizetype i = 0; i + kKeptUnreadableCopies - 1 < copies.size(); ++i)
        QFile::remove(copies[i].second);
    return aside;
}
