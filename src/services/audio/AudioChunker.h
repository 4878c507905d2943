#pragma once

#include <QString>
#include <QStringList>

// Joins the transcripts of consecutive pieces of one dictation. The start of a piece often repeats
// the last words of the one before; such a repetition of one to five words is dropped at each seam.
class AudioChunker
{
public:
    static constexpr int kMaximumOverlapWords = 5;

    // `transcripts` in spoken order. Words are split at spaces only; they are compared ignoring case
    // and nothing else, so punctuation keeps two words apart.
    static QString mergeTranscripts(const QStringList& transcripts);
};
