#include "services/records/HistoryJournal.h"

#include "core/Identifiers.h"
#include "platform/OwnerOnlyFiles.h"
#include "services/records/TranscriptionHistoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameItem(const TranscriptionHistoryItem& a, const TranscriptionHistoryItem& b)
{
    return a.id == b.id && a == b;
}

QList<QUuid> idsOf(const QList<TranscriptionHistoryItem>& items, qsizetype from, qsizetype count)
{
    QList<QUuid> ids;
    ids.reserve(count);
    for (qsizetype i = from; i < from + count; ++i)
        ids.append(items[i].id);
    return ids;
}

// Applies one change; false when its items were not where it said and it went by their ids.
bool applyEdit(QList<TranscriptionHistoryItem>& items, const HistoryJournal::Edit& edit)
{
    const qsizetype removedCount = edit.removed.size();
    bool fits = edit.at >= 0 && edit.at <= items.size() && removedCount <= items.size() - edit.at;
    for (qsizetype i = 0; fits && i < removedCount; ++i)
        fits = items[edit.at + i].id == edit.removed[i];
    qsizetype position = edit.at;
    if (fits) {
        const qsizetype replaced = std::min(removedCount, edit.inserted.size());
        for (qsizetype i = 0; i < replaced; ++i)
            items[position + i] = edit.inserted[i];
        items.remove(position + replaced, removedCount - replaced);
        for (qsizetype i = replaced; i < edit.inserted.size(); ++i)
            items.insert(position + i, edit.inserted[i]);
        return true;
    }
    position = -1;
    for (const QUuid& id : edit.removed) {
        const auto found = std::find_if(
            items.cbegin(), items.cend(), [&](const TranscriptionHistoryItem& item) { return item.id == id; });
        if (found == items.cend())
            continue;
        const qsizetype index = found - items.cbegin();
        items.removeAt(index);
        position = position < 0 ? index : std::min(position, index);
    }
    if (position < 0)
        position = std::clamp<qsizetype>(edit.at, 0, items.size());
    for (qsizetype i = 0; i < edit.inserted.size(); ++i)
        items.insert(position + i, edit.inserted[i]);
    return false;
}

// Reads and applies the changes of one line; false when any part of it could not be read or applied.
bool applyEditsLine(const QJsonValue& value, HistoryJournal::Contents& contents)
{
    if (!value.isArray())
        return false;
    bool whole = true;
    for (const QJsonValue& element : value.toArray()) {
        const QJsonObject object = element.toObject();
        const QJsonValue at = object.value(QLatin1String("at"));
        const QJsonValue removed = object.value(QLatin1String("remove"));
        const QJsonValue inserted = object.value(QLatin1String("insert"));
        if (!element.isObject() || !at.isDouble() || at.toDouble() != double(at.toInteger()) || !removed.isArray()
            || !inserted.isArray()) {
            whole = false;
            continue;
        }
        HistoryJournal::Edit edit;
        edit.at = at.toInteger();
        for (const QJsonValue& id : removed.toArray()) {
            const QUuid uuid = QUuid::fromString(id.toString());
            if (id.isString() && !uuid.isNull())
                edit.removed.append(uuid);
            else
                whole = false;
        }
        for (const QJsonValue& itemValue : inserted.toArray()) {
            if (auto item = TranscriptionHistoryStore::decodeItem(itemValue))
                edit.inserted.append(std::move(*item));
            else
                whole = false;
        }
        contents.editedItems += edit.inserted.size();
        whole = applyEdit(contents.items, edit) && whole;
    }
    return whole;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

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

// The rename of a rewrite lasts only once its folder's entry is on the disk.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
} // namespace

HistoryJournal::Contents HistoryJournal::parse(const QByteArray& bytes)
{
    Contents contents;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const bool lastUnterminated = end < 0;
        if (lastUnterminated) {
            end = bytes.size();
            contents.unterminated = true;
        }
        const QByteArray line = QByteArray::fromRawData(bytes.constData() + start, end - start);
        start = end + 1;
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            // A last line cut short is a save a crash interrupted: nothing in it can be had back, so
            // it is not kept aside, where a copy would keep items the user deletes afterwards.
            if (!lastUnterminated)
                contents.damaged = true;
            continue;
        }
        const QJsonObject object = document.object();
        const QJsonValue edits = object.value(QLatin1String("edits"));
        if (!edits.isUndefined()) {
            if (!applyEditsLine(edits, contents))
                contents.damaged = true;
        } else if (auto item = TranscriptionHistoryStore::decodeItem(object)) {
            contents.items.append(std::move(*item));
        } else {
            contents.damaged = true;
        }
    }
    return contents;
}

QList<HistoryJournal::Edit> HistoryJournal::diff(
    const QList<TranscriptionHistoryItem>& before, const QList<TranscriptionHistoryItem>& after)
{
    const qsizetype m = before.size();
    const qsizetype n = after.size();
    qsizetype prefix = 0;
    while (prefix < m && prefix < n && sameItem(before[prefix], after[prefix]))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < m - prefix && suffix < n - prefix && sameItem(before[m - 1 - suffix], after[n - 1 - suffix]))
        ++suffix;
    const qsizetype oldCount = m - prefix - suffix;
    const qsizetype newCount = n - prefix - suffix;
    if (oldCount == 0 && newCount == 0)
        return {};
    if (oldCount != newCount)
        return { { prefix, idsOf(before, prefix, oldCount), after.mid(prefix, newCount) } };

    // Items changed in place (a sweep of old recordings): each run of changed items on its own.
    QList<Edit> edits;
    qsizetype i = prefix;
    while (i < prefix + oldCount) {
        if (sameItem(before[i], after[i])) {
            ++i;
            continue;
        }
        qsizetype runEnd = i + 1;
        while (runEnd < prefix + oldCount && !sameItem(before[runEnd], after[runEnd]))
            ++runEnd;
        edits.append({ i, idsOf(before, i, runEnd - i), after.mid(i, runEnd - i) });
        i = runEnd;
    }
    return edits;
}

bool HistoryJournal::removesItems(const QList<Edit>& edits)
{
    for (const Edit& edit : edits) {
        if (edit.removed.isEmpty())
            continue;
        if (edit.removed.size() > edit.inserted.size())
            return true;
        QSet<QUuid> kept;
        for (const TranscriptionHistoryItem& item : edit.inserted)
            kept.insert(item.id);
        for (const QUuid& id : edit.removed) {
            if (!kept.contains(id))
                return true;
        }
    }
    return false;
}

QByteArray HistoryJournal::encodeEdits(const QList<Edit>& edits)
{
    QJsonArray array;
    for (const Edit& edit : edits) {
        QJsonArray removed;
        for (const QUuid& id : edit.removed)
            removed.append(Identifiers::uuidString(id));
        QJsonArray inserted;
        for (const TranscriptionHistoryItem& item : edit.inserted)
            inserted.append(TranscriptionHistoryStore::encodeItem(item));
        array.append(QJsonObject {
            { QStringLiteral("at"), edit.at },
            { QStringLiteral("remove"), removed },
            { QStringLiteral("insert"), inserted },
        });
    }
    return compact(QJsonObject { { QStringLiteral("edits"), array } }) + '\n';
}

QByteArray HistoryJournal::encodeItems(const QList<TranscriptionHistoryItem>& items)
{
    QByteArray bytes;
    for (const TranscriptionHistoryItem& item : items) {
        bytes += compact(TranscriptionHistoryStore::encodeItem(item));
        bytes += '\n';
    }
    return bytes;
}

HistoryJournal::HistoryJournal(QString filePath)
    : m_filePath(std::move(filePath))
{ }

bool HistoryJournal::prepareFolder() const
{
    return OwnerOnlyFiles::makeFolder(QFileInfo(m_filePath).absolutePath());
}

bool HistoryJournal::append(const QList<Edit>& edits)
{
    const QByteArray line = encodeEdits(edits);
    if (!prepareFolder())
        return false;
    const int fd = ::open(QFile::encodeName(m_filePath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat info
    { };
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return false;
    }
    // Again on every write, so a file whose permissions were widened is narrowed.
    (void)::fchmod(fd, 0600);
    const bool ok = writeAll(fd, line) && ::fdatasync(fd) == 0;
    if (!ok)
        (void)::ftruncate(fd, info.st_size);
    ::close(fd);
    return ok;
}

bool HistoryJournal::rewrite(const QList<TranscriptionHistoryItem>& items)
{
    const QByteArray bytes = encodeItems(items);
    if (!prepareFolder())
        return false;
    // The new file is synced before it takes the journal's name.
    if (!OwnerOnlyFiles::writeFile(m_filePath, bytes))
        return false;
    syncFolder(QFileInfo(m_filePath).absolutePath());
    return true;
}

QList<std::pair<qint64, QString>> HistoryJournal::unreadableCopies() const
{
    const QFileInfo info(m_filePath);
    const QString prefix = info.fileName() + QStringLiteral(".corrupt-");
    const QRegularExpression pattern(u'^' + QRegularExpression::escape(prefix) + QStringLiteral("(\\d+)$"));
    const QDir folder = info.dir();
    QList<std::pair<qint64, QString>> copies;
    for (const QString& name : folder.entryList({ prefix + u'*' }, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch())
            copies.append({ match.captured(1).toLongLong(), folder.filePath(name) });
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

void HistoryJournal::removeUnreadableCopies() const
{
    for (const auto& copy : unreadableCopies())
        QFile::remove(copy.second);
}

std::optional<QString> HistoryJournal::keepUnreadableCopy() const
{
    const QList<std::pair<qint64, QString>> copies = unreadableCopies();
    const qint64 number = copies.isEmpty() ? 1 : copies.last().first + 1;
    const QFileInfo info(m_filePath);
    const QString aside = info.dir().filePath(info.fileName() + QStringLiteral(".corrupt-") + QString::number(number));
    if (!QFile::copy(m_filePath, aside))
        return std::nullopt;
    OwnerOnlyFiles::narrow(aside);
    for (qsizetype i = 0; i + kKeptUnreadableCopies - 1 < copies.size(); ++i)
        QFile::remove(copies[i].second);
    return aside;
}
