#pragma once

#include "core/SharedInstance.h"
#include "services/records/TranscriptionHistoryItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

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

signals:
    void transcriptionsChanged();
};
