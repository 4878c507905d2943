/*
 * Converts the dates used in record logs and looks after one log file on disk together with its
 * side files. Backups and unreadable logs are kept next to the log, under names built by one
 * helper and recognised again by matching patterns. When an unreadable log cannot be kept aside,
 * writing is suspended so that the log is not overwritten.
 */
#include "services/records/RecordLogFile.h"

#include "core/Clock.h"
#include "platform/OwnerOnlyFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>
#include <algorithm>

namespace RecordDates {

// Converts to UTC and drops milliseconds: 12:00:00.900 at +02:00 becomes 10:00:00Z.
QString format(const QDateTime& moment)
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(moment.toSecsSinceEpoch(), QTimeZone::utc());
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parse(const QString& text)
{
    // The pattern demands seconds and a zone, which Qt::ISODate alone would not. It checks only
    // the shape: month 13 matches and is rejected by isValid() below.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[Tt]\\d{2}:\\d{2}:\\d{2}(?:[Zz]|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text.toUpper(), Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

} // namespace RecordDates

namespace {

const QString kBackupKind = QStringLiteral("backup-");
const QString kCorruptKind = QStringLiteral("corrupt-");

struct BackupEntry
{
    qint64 seconds;
    QDateTime modified;
    QString path;
};

} // namespace

RecordLogFile::RecordLogFile(QString filePath, Clock& clock)
    : m_filePath(std::move(filePath))
    , m_clock(clock)
{ }

// For "log.json" and kind "backup-" this gives a name like "log.backup-1700000000-1A2B3C4D.json"
// in the same folder. The random part separates files made within one second. The patterns below
// accept only upper-case hex digits, so name and patterns must change together.
QString RecordLogFile::sideFilePath(const QString& kind) const
{
    const QFileInfo info(m_filePath);
    const QString stamp = QString::number(m_clock.now().toSecsSinceEpoch()) + u'-'
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    return info.dir().filePath(info.completeBaseName() + u'.' + kind + stamp + QStringLiteral(".json"));
}

std::optional<QString> RecordLogFile::keepUnreadableAside()
{
    const QString aside = sideFilePath(kCorruptKind);
    // The copy is tried when the rename fails; it leaves the original in place, where the next
    // write may replace it.
    if (QFile::rename(m_filePath, aside) || QFile::copy(m_filePath, aside)) {
        // A log from before logs were owner-only keeps its wide modes through a rename or a copy.
        OwnerOnlyFiles::narrow(aside);
        return aside;
    }
    // The log is still the only copy of its data, so write() must not replace it.
    m_writesSuspended = true;
    return std::nullopt;
}

QStringList RecordLogFile::unreadableCopies(const QString& logPath)
{
    const QFileInfo info(logPath);
    const QString prefix = info.completeBaseName() + u'.' + kCorruptKind;
    const QRegularExpression pattern(
        u'^' + QRegularExpression::escape(prefix) + QStringLiteral("\\d+-[0-9A-F]{8}\\.json$"));
    const QDir folder = info.dir();
    QStringList copies;
    // The wildcard only narrows the listing; the pattern decides, so other files sharing the
    // prefix are left out.
    for (const QString& name : folder.entryList({ prefix + u'*' }, QDir::Files)) {
        if (pattern.match(name).hasMatch())
            copies.append(folder.filePath(name));
    }
    return copies;
}

void RecordLogFile::backUp()
{
    if (!QFileInfo::exists(m_filePath))
        return;
    const QString backup = sideFilePath(kBackupKind);
    // Old backups are pruned only after a new one exists, so a failed copy costs none of them.
    if (QFile::copy(m_filePath, backup)) {
        OwnerOnlyFiles::narrow(backup);
        pruneBackups();
    }
}

void RecordLogFile::pruneBackups() const
{
    const QFileInfo info(m_filePath);
    const QString prefix = info.completeBaseName() + u'.' + kBackupKind;
    const QRegularExpression pattern(
        u'^' + QRegularExpression::escape(prefix) + QStringLiteral("(\\d+)-[0-9A-F]{8}\\.json$"));
    QDir folder = info.dir();
    std::vector<BackupEntry> backups;
    for (const QFileInfo& candidate : folder.entryInfoList({ prefix + u'*' }, QDir::Files)) {
        const QRegularExpressionMatch match = pattern.match(candidate.fileName());
        // Only names of the exact form are collected, and so only those can be deleted below. The
        // age comes from the name, because a file's own time can change later.
        if (match.hasMatch())
            backups.push_back({ match.captured(1).toLongLong(), candidate.lastModified(), candidate.filePath() });
    }
    if (backups.size() <= static_cast<size_t>(kKeptBackups))
        return;
    // Newest first: by the stamp's seconds, then by the file's own time within one second.
    std::sort(backups.begin(), backups.end(), [](const BackupEntry& a, const BackupEntry& b) {
        if (a.seconds != b.seconds)
            return a.seconds > b.seconds;
        return a.modified > b.modified;
    });
    // The list is sorted newest first, so everything from index kKeptBackups on is surplus.
    for (size_t i = kKeptBackups; i < backups.size(); ++i)
        QFile::remove(backups[i].path);
}

bool RecordLogFile::write(const QByteArray& contents)
{
    if (m_writesSuspended)
        return false;
    return OwnerOnlyFiles::writeStore(m_filePath, contents);
}
