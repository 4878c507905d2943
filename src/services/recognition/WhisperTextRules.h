#pragma once

#include "core/WhisperTranscriptionResult.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How the Whisper engine turns decoded pieces into text: the texts of one decode, the windows of a
// recording, the overlap of successive live windows, and the committed segments plus tail of a live
// stream. Pure functions; any thread.
namespace WhisperTextRules {

// The whole-text phrases Whisper tends to invent on silence or noise, lower-case.
const QStringList& hallucinationPhrases();
// The whole text, lower-cased, is one of those phrases (no trimming: " thank you" is not).
bool isHallucination(const QString& text);

// The texts of one decode: each trimmed, empty ones dropped, the rest joined by single spaces.
QString joinDecodedTexts(const QStringList& texts);

// The windows of a recording joined into one result.
WhisperTranscriptionResult mergeWindowResults(const QList<WhisperTranscriptionResult>& windows);

// What a live window adds to the previous one: the new words after the longest run of the previous
// window's last words that the new window begins with (compared without case and surrounding
// punctuation).
QString windowDeltaText(const QString& previous, const QString& current);
QList<AgreementWord> windowDeltaWords(const QList<AgreementWord>& previous, const QList<AgreementWord>& current);

// The committed segments and the tail of a live stream, invented phrases left out.
struct StreamText
{
    // The kept pieces joined by single spaces and trimmed; empty when nothing was kept.
    QString finalText;
    // The kept segments alone, joined by single spaces, untrimmed.
    QString committedText;
};
StreamText assembleStream(const QStringList& segments, const std::optional<QString>& tail);

// Non-empty pieces between single spaces.
int wordCount(const QString& text);
// Runs of non-white-space characters.
int whitespaceWordCount(const QString& text);

} // namespace WhisperTextRules
