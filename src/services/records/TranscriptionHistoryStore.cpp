/*
 * Holds the dictation list in memory, hands it to a journaled list for writing, and manages the
 * recording files its items point to. Loading takes the journal, or moves an older value out of
 * the user defaults when there is no journal. Edits find items by id in m_items, alter them and go
 * through changed(), which announces the list and then saves it; setTranscriptions() only
 * announces, so its caller must save. Recordings are removed only after a check that the path lies
 * directly in the recordings folder. encodeItem() and decodeItem() convert between an item and its
 * stored JSON.
 */
#include "services/records/TranscriptionHistoryStore.h"

#include "core/Identifiers.h"
#include "core/JsonFields.h"
#include "platform/OwnerOnlyFiles.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "services/records/RecordingFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <cmath>
#include <utility>

namespace {
void dropNonFiniteFigure(std::optional<double>& value)
{
    if (value && !std::isfinite(*value))
        value.reset();
}

// An absent key reads as undefined, which is not a string, so it fails like a wrong type and
// leaves the target untouched; an empty string passes.
bool readRequiredItemText(const QJsonObject& object, const char* key, QString& target)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    target = value.toString();
    return true;
}
} // namespace

// With no historyFile the journal lies beside the recordings folder: "/data/app/recordings" gives
// "/data/app/transcription-history.jsonl". m_list is built from m_deps, so m_deps must stay
// declared before it.
TranscriptionHistoryStore::TranscriptionHistoryStore(Dependencies deps, QObject* parent)
    : TranscriptionHistoryManager(parent)
    , m_deps(std::move(deps))
    , m_list(m_deps.historyFile.isEmpty() ? QFileInfo(m_deps.recordingsFolder).absolutePath() + u'/' + journalFileName
                                          : m_deps.historyFile,
          QStringLiteral("history"), historyLog, QStringLiteral("com.sayloren.history"))
{
    // The signal this may emit comes before a caller can have connected to the new store, so
    // callers read transcriptions() after construction.
    loadHistory();
}

QCoro::Task<bool> TranscriptionHistoryStore::writesSettled()
{
    return m_list.writesSettled();
}

QJsonObject TranscriptionHistoryStore::encodeItem(const TranscriptionHistoryItem& item)
{
    // A duration that is not finite would be written as null, and decodeItem() would then reject
    // the whole item because it requires a number; hence the 0.
    QJsonObject object {
        { QStringLiteral("id"), Identifiers::uuidString(item.id) },
        { QStringLiteral("date"), Identifiers::secondsSinceReferenceDate(item.date) },
        { QStringLiteral("duration"), std::isfinite(item.duration) ? item.duration : 0.0 },
        { QStringLiteral("text"), item.text },
        { QStringLiteral("originalText"), item.originalText },
        { QStringLiteral("rawTranscriptionText"), item.rawTranscriptionText },
    };
    if (item.audioFilePath)
        object.insert(QStringLiteral("audioFilePath"), *item.audioFilePath);
    if (item.translatedText)
        object.insert(QStringLiteral("translatedText"), *item.translatedText);
    if (item.detectedLanguage)
        object.insert(QStringLiteral("detectedLanguage"), *item.detectedLanguage);
    if (item.processingMetadata) {
        // Written as null, a figure that is not finite would make the whole history unreadable.
        TranscriptionProcessingMetadata metadata = *item.processingMetadata;
        // The pointers lead into the local copy, so the caller's item keeps its own figures.
        for (std::optional<double>* figure : { &metadata.recordingDuration, &metadata.transcriptionLatency,
                 &metadata.enhancementLatency, &metadata.textInsertionLatency, &metadata.totalLatency })
            dropNonFiniteFigure(*figure);
        object.insert(QStringLiteral("processingMetadata"), metadata.toJson());
    }
    return object;
}

std::optional<TranscriptionHistoryItem> TranscriptionHistoryStore::decodeItem(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    TranscriptionHistoryItem item;

    const QJsonValue id = object.value(QStringLiteral("id"));
    const QString idText = id.toString();
    item.id = QUuid::fromString(idText);
    // QUuid::fromString gives a null UUID for text it cannot parse, so a null result counts only
    // when the text really spells the null UUID. The length admits 32 digits with 4 hyphens; the
    // form with braces has 38 characters and is refused.
    if (!id.isString() || idText.size() != 36 || (item.id.isNull() && idText != QUuid().toString(QUuid::WithoutBraces)))
        return std::nullopt;

    const QJsonValue date = object.value(QStringLiteral("date"));
    const QJsonValue duration = object.value(QStringLiteral("duration"));
    if (!date.isDouble() || !duration.isDouble())
        return std::nullopt;
    const std::optional<QDateTime> moment = Identifiers::dateFromReferenceSeconds(date.toDouble());
    if (!moment)
        return std::nullopt;
    item.date = *moment;
    item.duration = duration.toDouble();

    // The chain stops at the first failure, and the half-filled item is dropped rather than
    // returned.
    if (!readRequiredItemText(object, "text", item.text)
        || !readRequiredItemText(object, "originalText", item.originalText)
        || !readRequiredItemText(object, "rawTranscriptionText", item.rawTranscriptionText)
        || !JsonFields::readOptionalString(object, "audioFilePath", item.audioFilePath)
        || !JsonFields::readOptionalString(object, "translatedText", item.translatedText)
        || !JsonFields::readOptionalString(object, "detectedLanguage", item.detectedLanguage))
        return std::nullopt;

    const QJsonValue metadata = object.value(QStringLiteral("processingMetadata"));
    // Missing or null means the item has no record; another type, or an object that does not
    // decode, rejects the whole item.
    if (!metadata.isUndefined() && !metadata.isNull()) {
        if (!metadata.isObject())
            return std::nullopt;
        auto decoded = TranscriptionProcessingMetadata::fromJson(metadata.toObject());
        if (!decoded)
            return std::nullopt;
        item.processingMetadata = decoded.value();
    }
    return item;
}

void TranscriptionHistoryStore::setTranscriptions(const QList<TranscriptionHistoryItem>& items)
{
    m_items = items;
    emit transcriptionsChanged();
}

void TranscriptionHistoryStore::loadHistory()
{
    JournaledList<TranscriptionHistoryItem, HistoryItemCodec>::Loaded loaded = m_list.load();
    switch (loaded.outcome) {
    case StoreFileRead::missing:
        migrateFromDefaults();
        return;
    // The list keeps what it held, which on the first load is nothing, and no change is announced.
    case StoreFileRead::failed:
        qCWarning(historyLog).noquote() << QStringLiteral(
            "The history in %1 could not be read; it is left as it is and nothing is saved to it until the next start.")
                                               .arg(m_list.filePath());
        return;
    case StoreFileRead::read:
        break;
    }
    // A crash may have come between the journal's first write and the removal of the old value.
    if (m_deps.defaults.contains(historyKey))
        m_deps.defaults.remove(historyKey);
    // Announced without a save, since the items have just come from the journal.
    setTranscriptions(loaded.items);
}

// Takes over what can be decoded: of three elements with a broken second one, two reach the
// journal, and the old value is kept aside before that happens.
void TranscriptionHistoryStore::migrateFromDefaults()
{
    UserDefaults& defaults = m_deps.defaults;
    if (!defaults.contains(historyKey))
        return;
    const std::optional<QByteArray> data = defaults.data(historyKey);
    bool damaged = !data;
    QList<TranscriptionHistoryItem> items;
    if (data) {
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
        // After a parse error the document is null and its array empty, so the loop below does
        // nothing and items stays empty.
        damaged = error.error != QJsonParseError::NoError || !document.isArray();
        const QJsonArray array = document.array();
        items.reserve(array.size());
        for (const QJsonValue& element : array) {
            if (auto item = decodeItem(element))
                items.append(std::move(*item));
            else
                damaged = true;
        }
    }
    // Before anything can be saved over it.
    if (damaged)
        defaults.keepAside(historyKey);
    if (!data)
        return;
    // Once, on the first start with a journal; the old value goes only once the journal holds it.
    if (m_list.adopt(items))
        defaults.remove(historyKey);
    // The items are shown even when adopt() failed; in that case the old value is not removed
    // above.
    setTranscriptions(items);
}

void TranscriptionHistoryStore::saveHistory()
{
    m_list.save(m_items);
}

QString TranscriptionHistoryStore::recordingsDirectory()
{
    const QString& folder = m_deps.recordingsFolder;
    OwnerOnlyFiles::makeFolder(folder);
    return folder;
}

std::optional<QString> TranscriptionHistoryStore::saveAudio(const QByteArray& audio, const QUuid& fileId)
{
    // Going through recordingsDirectory() makes the folder before the file is written into it.
    const QString path = recordingsDirectory() + u'/' + Identifiers::uuidString(fileId) + QStringLiteral(".caf");
    if (!OwnerOnlyFiles::writeFile(path, audio))
        return std::nullopt;
    return path;
}

qint64 TranscriptionHistoryStore::totalAudioSize() const
{
    qint64 total = 0;
    for (const TranscriptionHistoryItem& item : m_items) {
        if (item.audioFilePath) {
            const QFileInfo info(*item.audioFilePath);
            // A missing file and a folder both fail this test and add nothing.
            if (info.isFile())
                total += info.size();
        }
    }
    return total;
}

// Gives the first match from the front, or -1, which callers must test for before they index
// m_items.
qsizetype TranscriptionHistoryStore::indexOf(const QUuid& itemId) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].id == itemId)
            return i;
    }
    return -1;
}

void TranscriptionHistoryStore::removeRecording(const std::optional<QString>& path) const
{
    // Neither a refused path nor a failed removal is reported, so callers go on to update the list
    // in either case.
    if (path && RecordingFiles::isInside(m_deps.recordingsFolder, *path))
        QFile::remove(*path);
}

// The signal goes first, so when a directly connected slot alters the list, the save that follows
// includes that change.
void TranscriptionHistoryStore::changed()
{
    emit transcriptionsChanged();
    saveHistory();
}

void TranscriptionHistoryStore::deleteTranscription(const TranscriptionHistoryItem& item)
{
    removeRecording(item.audioFilePath);
    QList<TranscriptionHistoryItem> deleted;
    // The removed items are copied here because the signal needs them after they have left the
    // list. An unknown id removes nothing, yet the list is still saved; only transcriptionsDeleted
    // is then held back.
    m_items.removeIf([&](const TranscriptionHistoryItem& stored) {
        if (stored.id != item.id)
            return false;
        deleted.append(stored);
        return true;
    });
    changed();
    if (!deleted.isEmpty())
        emit transcriptionsDeleted(deleted);
}

void TranscriptionHistoryStore::deleteAudio(const TranscriptionHistoryItem& item)
{
    // The file goes before the lookup, so it is removed even when no stored item has this id any
    // more.
    removeRecording(item.audioFilePath);
    const qsizetype index = indexOf(item.id);
    if (index < 0)
        return;
    m_items[index].audioFilePath.reset();
    changed();
}

void TranscriptionHistoryStore::updateText(const TranscriptionHistoryItem& item, const QString& newText)
{
    const QString raw = item.rawTranscriptionText.trimmed();
    // The comparison starts from the recognizer's text, not from the text before this edit, so a
    // second edit is again measured against what was recognized. It comes before the lookup and so
    // also runs for an item no longer in the list. An empty std::function throws when called,
    // hence the last test.
    if (!raw.isEmpty() && raw != newText && m_deps.learnFromEdit)
        m_deps.learnFromEdit(raw, newText);
    const qsizetype index = indexOf(item.id);
    if (index < 0)
        return;
    TranscriptionHistoryItem& stored = m_items[index];
    stored.text = newText;
    // The edited mark lives in the metadata, so an item without a record gets a default one to
    // carry it.
    if (!stored.processingMetadata)
        stored.processingMetadata = TranscriptionProcessingMetadata {};
    stored.processingMetadata->userEdited = true;
    changed();
}

void TranscriptionHistoryStore::clearAll()
{
    // std::as_const keeps the loop from detaching the list, which could copy every item just to
    // read it.
    for (const TranscriptionHistoryItem& item : std::as_const(m_items))
        removeRecording(item.audioFilePath);
    // m_items is empty before either signal goes out, so listeners find the cleared list and get
    // the old items from the argument. Unlike a single delete, this emits transcriptionsDeleted
    // even when there was nothing to clear.
    const QList<TranscriptionHistoryItem> deleted = std::exchange(m_items, {});
    changed();
    emit transcriptionsDeleted(deleted);
    // After the pending writes, so a copy being made now goes too.
    m_list.removeUnreadableCopies();
}

void TranscriptionHistoryStore::applyRetranscription(const QUuid& itemId, const QString& text,
    const QString& rawTranscriptionText, const TranscriptionProcessingMetadata& metadata)
{
    const qsizetype index = indexOf(itemId);
    if (index < 0)
        return;
    // The date, originalText and the recording path stay. A failed item with an empty originalText
    // stops counting as failed once the new raw text is not empty or the new metadata has no
    // usedFallback.
    TranscriptionHistoryItem& stored = m_items[index];
    stored.text = text;
    stored.rawTranscriptionText = rawTranscriptionText;
    stored.processingMetadata = metadata;
    changed();
}

void TranscriptionHistoryStore::clearAudioPath(const QUuid& itemId)
{
    clearAudioPaths({ itemId });
}

void TranscriptionHistoryStore::clearAudioPaths(const QList<QUuid>& itemIds)
{
    // Only the first item with each id, as everywhere else.
    QSet<QUuid> remaining(itemIds.cbegin(), itemIds.cend());
    bool found = false;
    for (TranscriptionHistoryItem& item : m_items) {
        // remove() is true only the first time an id is met, which keeps the rule above: asked for
        // A in a list A, B, A, it clears the first item and leaves the third.
        if (remaining.remove(item.id)) {
            item.audioFilePath.reset();
            found = true;
        }
    }
    // When no id matched, nothing is announced or written.
    if (found)
        changed();
}

void TranscriptionHistoryStore::recordInsertionLatency(
    const QUuid& itemId, const LatencyRecorder& recorder, double latency)
{
    const qsizetype index = indexOf(itemId);
    if (index < 0)
        return;
    // The recorder works on a copy, or on a default record when the item has none, and the result
    // is stored back only after it returns. The recorder must hold a function, as it is called
    // untested.
    TranscriptionProcessingMetadata metadata
        = m_items[index].processingMetadata.value_or(TranscriptionProcessingMetadata {});
    recorder(metadata, latency);
    m_items[index].processingMetadata = metadata;
    changed();
}
