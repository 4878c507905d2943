#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Speech made with flite's "slt" voice, which PocketSphinx reads well, converted by sox.
namespace SynthesizedSpeech {

// Writes `text` spoken to `path` (its extension picks the file type) at `sampleRate` with
// `channelCount` channels of 16-bit samples; false when flite or sox failed.
bool writeFile(const QString& text, const QString& path, int sampleRate = 16000, int channelCount = 1);
// The same speech as interleaved 32-bit float samples; empty on failure.
std::vector<float> samples(const QString& text, const QString& workDirectory, int sampleRate, int channelCount);
// The share of the words of `expected` that appear in `heard` (case and punctuation ignored).
double wordsRecognised(const QString& expected, const QString& heard);

} // namespace SynthesizedSpeech
