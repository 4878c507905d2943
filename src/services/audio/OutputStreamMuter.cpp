#include "services/audio/OutputStreamMuter.h"

#include "platform/OwnerOnlyFiles.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <limits>

namespace {
const QString kJournalStreams = QStringLiteral("streams");
const QString kJournalIndex = QStringLiteral("index");
const QString kJournalProcess = QStringLiteral("processId");
const QString kJournalName = QStringLiteral("applicationName");
} // namespace

OutputStreamMuter::OutputStreamMuter(
    std::unique_ptr<PlaybackStreams> streams, QString journalPath, qint64 ownProcessId, QObject* parent)
    : SystemAudioManager(parent)
    , m_streams(std::move(streams))
    , m_journalPath(std::move(journalPath))
    , m_ownProcessId(ownProcessId)
{
    // A journal left behind means an earlier run ended during a take.
    readJournal();
    if (!m_mutedDeviceIDs.isEmpty()) {
        debugPrint("Giving back %d stream(s) muted by an earlier run", int(m_mutedDeviceIDs.size()));
        restoreOutputDevices();
    }
}

OutputStreamMuter::~OutputStreamMuter()
{
    if (shared() == this)
        setShared(nullptr);
    restoreOutputDevices();
}

QList<PlaybackStream> OutputStreamMuter::outputDeviceIDs()
{
    const std::optional<QList<PlaybackStream>> all = m_streams->list();
    if (!all)
        return {};
    QList<PlaybackStream> others;
    for (const PlaybackStream& stream : *all) {
        if (stream.processId != m_ownProcessId)
            others.append(stream);
    }
    return others;
}

QString OutputStreamMuter::deviceName(const PlaybackStream& stream)
{
    if (stream.applicationName.isEmpty())
        return QStringLiteral("stream %1").arg(stream.index);
    return QStringLiteral("%1 (stream %2)").arg(stream.applicationName).arg(stream.index);
}

void OutputStreamMuter::muteOutputDevices()
{
    for (const PlaybackStream& stream : outputDeviceIDs()) {
        if (stream.muted) {
            // Muted by the user or another program: not ours to give back.
            debugPrint("%s was muted already; left alone", qUtf8Printable(deviceName(stream)));
            continue;
        }
        if (!m_streams->setMuted(stream.index, true)) {
            debugPrint("Could not mute %s", qUtf8Printable(deviceName(stream)));
            continue;
        }
        debugPrint("Muted %s", qUtf8Printable(deviceName(stream)));
        m_mutedDeviceIDs.append(stream);
    }
    if (!m_mutedDeviceIDs.isEmpty())
        writeJournal();
}

void OutputStreamMuter::restoreOutputDevices()
{
    if (m_mutedDeviceIDs.isEmpty())
        return;
    // A server that did not answer (busy, or hung for a moment) still has the streams we muted: they
    // stay noted, here and in the journal, and the next restore or start gives them back.
    const std::optional<QList<PlaybackStream>> current = m_streams->list();
    if (!current) {
        debugPrint(
            "The sound server did not answer; %d muted stream(s) are given back later", int(m_mutedDeviceIDs.size()));
        return;
    }
    // Only a stream that still exists, played by the same process, is the one we muted.
    for (const PlaybackStream& muted : std::as_const(m_mutedDeviceIDs)) {
        const bool stillThere = std::any_of(current->begin(), current->end(), [&](const PlaybackStream& stream) {
            return stream.index == muted.index && stream.processId == muted.processId;
        });
        if (!stillThere)
            continue;
        if (m_streams->setMuted(muted.index, false))
            debugPrint("Unmuted %s", qUtf8Printable(deviceName(muted)));
        else
            debugPrint("Could not unmute %s", qUtf8Printable(deviceName(muted)));
    }
    m_mutedDeviceIDs.clear();
    if (!m_journalPath.isEmpty())
        QFile::remove(m_journalPath);
}

void OutputStreamMuter::writeJournal() const
{
    if (m_journalPath.isEmpty())
        return;
    QJsonArray entries;
    for (const PlaybackStream& stream : m_mutedDeviceIDs) {
        entries.append(QJsonObject { { kJournalIndex, qint64(stream.index) }, { kJournalProcess, stream.processId },
            { kJournalName, stream.applicationName } });
    }
    if (!OwnerOnlyFiles::writeFile(
            m_journalPath, QJsonDocument(QJsonObject { { kJournalStreams, entries } }).toJson(QJsonDocument::Compact)))
        debugPrint("Could not note the muted streams in %s", qUtf8Printable(m_journalPath));
}

void OutputStreamMuter::readJournal()
{
    if (m_journalPath.isEmpty())
        return;
    QFile file(m_journalPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).object().value(kJournalStreams).toArray();
    file.close();
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const qint64 index = entry.value(kJournalIndex).toInteger(-1);
        const qint64 processId = entry.value(kJournalProcess).toInteger(0);
        // An entry without a process could match any stream at that index: it is not trusted.
        if (index < 0 || index > std::numeric_limits<quint32>::max() || processId <= 0)
            continue;
        PlaybackStream stream;
        stream.index = quint32(index);
        stream.processId = processId;
        stream.applicationName = entry.value(kJournalName).toString();
        m_mutedDeviceIDs.append(stream);
    }
    // Unreadable or empty, it has nothing to give back.
    if (m_mutedDeviceIDs.isEmpty())
        QFile::remove(m_journalPath);
}
