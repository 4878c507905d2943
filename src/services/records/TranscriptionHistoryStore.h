#pragma once

#include "services/records/TranscriptionHistoryManager.h"

#include <QJsonObject>
#include <functional>

class UserDefaults;

// The history kept in the user defaults as one JSON array under "transcriptionHistoryData"
// (newest first), with the recordings as "<UUID>.caf" files in an owner-only folder.
//
// An item that cannot be read is left out instead of costing the whole history; the stored value
// is then first copied aside ("transcriptionHistoryData.corrupt"), so no later save loses it.
class TranscriptionHistoryStore final : public TranscriptionHistoryManager
{
    Q_OBJECT
public:
    static inline const QString historyKey = QStringLiteral("transcriptionHistoryData");

    struct Dependencies
    {
        UserDefaults& defaults;
        QString recordingsFolder;
        // The correction learner's comparison of the recognizer's text with the user's edit.
        std::function<void(const QString& original, const QString& edited)> learnFromEdit;
    };

    // Loads the stored history.
    explicit TranscriptionHistoryStore(Dependencies deps, QObject* parent = nullptr);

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

    Dependencies m_deps;
    QList<TranscriptionHistoryItem> m_items;
};
