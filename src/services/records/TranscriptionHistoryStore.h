#pragma once

#include "services/records/HistoryJournal.h"
#include "services/records/JournaledList.h"
#include "services/records/TranscriptionHistoryManager.h"

#include <QJsonObject>
#include <functional>

class UserDefaults;

// The history in a journal file of its own (HistoryJournal, written as JournaledList says), newest
// first, with the recordings as "<UUID>.caf" files in an owner-only folder. A save writes only what
// changed since the last one, on a writer thread, so the main thread never waits for the disk.
//
// An item or line that cannot be read is left out instead of costing the whole history; the file
// is then first copied aside, so no later save loses it. A file that cannot be read at all is never
// written over during the run.
class TranscriptionHistoryStore final : public TranscriptionHistoryManager
{
    Q_OBJECT
public:
    // Where earlier versions kept the history, as one JSON array in the user defaults: read once
    // when there is no journal yet, then removed.
    static inline const QString historyKey = QStringLiteral("transcriptionHistoryData");
    static inline const QString journalFileName = QStringLiteral("transcription-history.jsonl");
    // How many items lines of changes may hold before the journal is rewritten: an eighth of the
    // history and a few more, so a start reads little beyond the history itself.
    static constexpr qsizetype editedItemsBeforeRewrite(qsizetype historySize)
    {
        return JournaledList<TranscriptionHistoryItem, HistoryItemCodec>::editedItemsBeforeRewrite(historySize);
    }

    struct Dependencies
    {
        UserDefaults& defaults;
        QString recordingsFolder;
        // The correction learner's comparison of the recognizer's text with the user's edit.
        std::function<void(const QString& original, const QString& edited)> learnFromEdit;
        // The journal; when empty, journalFileName in the folder that holds the recordings folder.
        QString historyFile = {};
    };

    // Loads the stored history.
    explicit TranscriptionHistoryStore(Dependencies deps, QObject* parent = nullptr);

    QString historyFilePath() const { return m_list.filePath(); }
    // Blocks until every save so far has reached the disk (or failed).
    void waitForWrites() { m_list.waitForWrites(); }

    QList<TranscriptionHistoryItem> transcriptions() const override { return m_items; }
    void setTranscriptions(const QList<TranscriptionHistoryItem>& items) override;
    void saveHistory() override;
    void loadHistory() override;

    std::optional<QString> saveAudio(const QByteArray& audio, const QUuid& fileId) override;
    void recordInsertionLatency(const QUuid& itemId, const LatencyRecorder& recorder, double latency) override;
    QString recordingsDirectory() override;
    qint64 totalAudioSize() const override;
    void deleteTranscription(const TranscriptionHistoryItem& item) override;
    void deleteAudio(const TranscriptionHistoryItem& item) override;
    void updateText(const TranscriptionHistoryItem& item, const QString& newText) override;
    void clearAll() override;
    void applyRetranscription(const QUuid& itemId, const QString& text, const QString& rawTranscriptionText,
        const TranscriptionProcessingMetadata& metadata) override;
    void clearAudioPath(const QUuid& itemId) override;
    void clearAudioPaths(const QList<QUuid>& itemIds) override;
    bool holdsWholeHistory() const override { return !m_list.writesSuspended(); }
    QCoro::Task<bool> writesSettled() override;

    // The stored JSON form of one item. Numbers that are not finite are never written: an unset
    // optional figure is left out, the duration becomes 0.
    static QJsonObject encodeItem(const TranscriptionHistoryItem& item);
    // Nothing when a required key is missing or a value has the wrong type.
    static std::optional<TranscriptionHistoryItem> decodeItem(const QJsonValue& value);

private:
    qsizetype indexOf(const QUuid& itemId) const;
    // Removes a recording named by a stored path, only when it lies in the recordings folder.
    void removeRecording(const std::optional<QString>& path) const;
    void changed();
    // The stored value of earlier versions, moved into a new journal.
    void migrateFromDefaults();

    Dependencies m_deps;
    QList<TranscriptionHistoryItem> m_items;
    // Writes what is still pending when the store goes.
    JournaledList<TranscriptionHistoryItem, HistoryItemCodec> m_list;
};
