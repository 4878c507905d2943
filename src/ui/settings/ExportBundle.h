#pragma once

#include "services/memory/Commitment.h"
#include "services/memory/Note.h"
#include "services/records/TranscriptionHistoryItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

// All local data as one file, "Sayloren-Export.json", written for the user and never read back.
struct ExportBundle
{
    static inline const QString fileName = QStringLiteral("Sayloren-Export.json");

    QDateTime exportedAt;
    QString appVersion;
    // Newest first, as the history keeps them.
    QList<TranscriptionHistoryItem> transcriptions;
    QList<Note> notes;
    QList<Commitment> commitments;

    // "<version> (Build <build>)" of the running program.
    static QString appVersionText(const QVariantMap& bundleInfo);

    // Indented, keys sorted, every date ISO-8601 with whole seconds in UTC; each record keeps its own
    // keys. Empty when a task has no JSON form (an invalid date, a confidence that is no number).
    QByteArray encode() const;
};
