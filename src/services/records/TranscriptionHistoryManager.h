#pragma once

#include "core/SharedInstance.h"
#include "services/records/TranscriptionHistoryItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The dictation history, newest first, and the kept recordings.
class TranscriptionHistoryManager : public QObject, public SharedInstance<TranscriptionHistoryManager>
{
    Q_OBJECT
public:
    // Writes an insertion latency (seconds) into a stored item's metadata; the session supplies it.
    using LatencyRecorder = std::function<void(TranscriptionProcessingMetadata& metadata, double latency)>;

    using QObject::QObject;

    virtual QList<TranscriptionHistoryItem> transcriptions() const = 0;
    // The session inserts a finished dictation at the front and then saves.
    virtual void setTranscriptions(const QList<TranscriptionHistoryItem>& items) = 0;
    virtual void saveHistory() = 0;

    // Writes the recording named after `fileId` into the recordings folder; absent on failure.
    virtual std::optional<QString> saveAudio(const QByteArray& audio, const QUuid& fileId) = 0;
    // Updates the metadata of the first item with `itemId` through `recorder`, then saves.
    virtual void recordInsertionLatency(const QUuid& itemId, const LatencyRecorder& recorder, double latency) = 0;

    // The folder of the kept recordings, made owner-only (and created) on every call.
    virtual QString recordingsDirectory() = 0;
    // Bytes of the items' recording files; missing files count nothing.
    virtual qint64 totalAudioSize() const = 0;
    // Operations on an item use the passed item's id and audio path, not the stored copy's.
    // Removes the item's recording and every item with its id, then saves.
    virtual void deleteTranscription(const TranscriptionHistoryItem& item) = 0;
    // Removes the item's recording and clears the stored item's path.
    virtual void deleteAudio(const TranscriptionHistoryItem& item) = 0;
    // The user's edit: sets the text, marks the item edited, and lets the correction learner compare.
    virtual void updateText(const TranscriptionHistoryItem& item, const QString& newText) = 0;
    // Removes every item's recording and empties the history.
    virtual void clearAll() = 0;
    virtual void applyRetranscription(const QUuid& itemId, const QString& text, const QString& rawTranscriptionText,
        const TranscriptionProcessingMetadata& metadata)
        = 0;
    // Forgets the item's recording path; touches no file.
    virtual void clearAudioPath(const QUuid& itemId) = 0;
    // The same for many items with one save, as the sweeps need: one write for all, not one each.
    virtual void clearAudioPaths(const QList<QUuid>& itemIds) = 0;
    // Replaces the list with the stored one.
    virtual void loadHistory() = 0;
    // False when the stored history could not be read whole and is left alone on disk: what the
    // list holds is then not all there is, and clearing it does not reach the file.
    virtual bool holdsWholeHistory() const { return true; }
    // Waits, without blocking, until every save and clear so far has been written or has failed.
    // True when the disk then holds the history as listed and no copy set aside of an unreadable
    // one: what is not in the list is gone from the disk.
    virtual QCoro::Task<bool> writesSettled() = 0;

signals:
    void transcriptionsChanged();
    // The items a delete or a clear took out of the list, so what was made from them can go too.
    void transcriptionsDeleted(const QList<TranscriptionHistoryItem>& items);
};
