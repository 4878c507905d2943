/*
 * Turns the user's transcriptions, notes and commitments into one JSON document. Each kind of
 * record is encoded by its own code, and encode puts the resulting arrays under one object, with
 * dates asked for as ISO-8601 text.
 */
#include "ui/settings/ExportBundle.h"

#include "app/delegate/AppInstallLocation.h"
#include "core/Identifiers.h"
#include "services/records/TranscriptionHistoryStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The leading :: reaches the free functions; without it, the member appVersion would hide the
// function of that name. Version 1.2 with build 34 gives "1.2 (Build 34)".
QString ExportBundle::appVersionText(const QVariantMap& bundleInfo)
{
    return QStringLiteral("%1 (Build %2)").arg(::appVersion(bundleInfo), ::buildNumber(bundleInfo));
}

QByteArray ExportBundle::encode() const
{
    // Checked before any work: one commitment that cannot be encoded gives up the whole export,
    // rather than leaving that record out.
    for (const Commitment& commitment : commitments) {
        if (!commitmentEncodingProblem(commitment).isEmpty())
            return {};
    }
    QJsonArray transcriptionArray;
    for (const TranscriptionHistoryItem& item : transcriptions) {
        // The history's own form, with its date as text instead of seconds since 2001.
        QJsonObject object = TranscriptionHistoryStore::encodeItem(item);
        // insert replaces the value already stored under the same key.
        object.insert(QStringLiteral("date"), Identifiers::iso8601(item.date));
        transcriptionArray.append(object);
    }
    QJsonArray noteArray;
    for (const Note& note : notes)
        noteArray.append(note.toJson(Note::DateForm::iso8601));
    // A JSON object keeps its keys sorted, so the document's keys come out in order.
    const QJsonObject document {
        { QStringLiteral("exportedAt"), Identifiers::iso8601(exportedAt) },
        { QStringLiteral("appVersion"), appVersion },
        { QStringLiteral("transcriptions"), transcriptionArray },
        { QStringLiteral("notes"), noteArray },
        { QStringLiteral("commitments"), encodeCommitments(commitments, CommitmentDateStyle::iso8601) },
    };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
