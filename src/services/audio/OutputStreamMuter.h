#pragma once

#include "platform/PlaybackStreams.h"
#include "services/audio/SystemAudioManager.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <memory>

// Silences what other applications play while the user dictates, stream by stream on the sound
// server, and gives back exactly what it silenced: a stream that was muted before is left alone, and
// our own streams (the start and stop sounds) are never touched.
//
// What it muted is also written to a journal file until the restore, so that after a crash the next
// start gives those streams back; a journal entry counts only for a stream that still exists with the
// same index and process.
class OutputStreamMuter : public SystemAudioManager
{
    Q_OBJECT
public:
    // `journalPath` empty: no journal. `ownProcessId`: whose streams are ours.
    OutputStreamMuter(std::unique_ptr<PlaybackStreams> streams, QString journalPath,
        qint64 ownProcessId = QCoreApplication::applicationPid(), QObject* parent = nullptr);
    // Gives back what is still muted.
    ~OutputStreamMuter() override;

    void muteOutputDevices() override;
    void restoreOutputDevices() override;

    // The streams of other applications now; empty when the server cannot be reached.
    QList<PlaybackStream> outputDeviceIDs();
    // A stream's name for diagnostics.
    static QString deviceName(const PlaybackStream& stream);
    // What the last muting silenced and the restore will unmute.
    const QList<PlaybackStream>& mutedDeviceIDs() const { return m_mutedDeviceIDs; }

private:
    void writeJournal() const;
    void readJournal();

    std::unique_ptr<PlaybackStreams> m_streams;
    QString m_journalPath;
    qint64 m_ownProcessId;
    QList<PlaybackStream> m_mutedDeviceIDs;
};
