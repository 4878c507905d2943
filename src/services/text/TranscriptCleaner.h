#pragma once

#include <QString>

class DictionaryManager;
class FillerWordManager;

// The guards and the cleaning a transcript goes through before it reaches the user: plain functions
// of the text and the services they are handed.
namespace TranscriptCleaner {

// Which cleaning steps run; a step whose service is absent is skipped.
struct Steps
{
    // Custom spellings, sound-alike matching and word replacements (the vocabulary setting).
    const DictionaryManager* vocabulary = nullptr;
    // Filler removal, punctuation repair and sentence capitals (the filler setting).
    const FillerWordManager* fillers = nullptr;
    bool appendSpace = false;
};

// The transcript, or only its first half when the second half repeats it.
QString removeRepeatedHalf(const QString& text);
// Text that speech engines make of silence or noise.
bool isLikelyHallucination(const QString& text, double duration);
// Runs the steps in order on `text`.
QString clean(const QString& text, const Steps& steps);

} // namespace TranscriptCleaner
