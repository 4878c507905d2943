/*
 * Joins the transcripts by growing one text piece by piece, leaving out words at the start of a
 * piece that already end the text so far.
 */
#include "services/audio/AudioChunker.h"

#include <algorithm>

namespace {

QStringList spaceSeparatedWords(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The longest n (1…limit) for which the last n words of `result` are the first n of `piece`.
qsizetype seamOverlap(const QStringList& result, const QStringList& piece)
{
    // No overlap can be longer than either word list. With "we go to the" and "To the shop" the
    // limit is 3: "go to the" fails against "to the shop", then "to the" matches at 2 and only
    // "shop" is added.
    const qsizetype limit = std::min<qsizetype>({ AudioChunker::kMaximumOverlapWords, result.size(), piece.size() });
    for (qsizetype n = limit; n >= 1; --n) {
        bool same = true;
        for (qsizetype i = 0; i < n && same; ++i)
            same = result[result.size() - n + i].toLower() == piece[i].toLower();
        if (same)
            return n;
    }
    return 0;
}

} // namespace

QString AudioChunker::mergeTranscripts(const QStringList& transcripts)
{
    if (transcripts.isEmpty())
        return QString();
    if (transcripts.size() == 1)
        return transcripts.first();

    QString merged = transcripts.first().trimmed();
    for (qsizetype i = 1; i < transcripts.size(); ++i) {
        const QString piece = transcripts[i].trimmed();
        if (piece.isEmpty())
            continue;
        const QStringList pieceWords = spaceSeparatedWords(piece);
        const qsizetype overlap = seamOverlap(spaceSeparatedWords(merged), pieceWords);
        if (overlap == 0) {
            merged += QLatin1Char(' ') + piece;
            continue;
        }
        // Empty when the whole piece repeats the end of the text; nothing is added then, not even
        // a space.
        const QString rest = pieceWords.mid(overlap).join(QLatin1Char(' '));
        if (!rest.isEmpty())
            merged += QLatin1Char(' ') + rest;
    }
    return merged;
}
