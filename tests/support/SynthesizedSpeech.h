#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Speech made with flite, converted by sox: by default in the "slt" voice, which PocketSphinx reads well.
namespace SynthesizedSpeech {

// flite's own default voice, which PocketSphinx hears less readily than slt: how a decoder treats the
// sound shows in its words.
inline const QString kPlainVoice = QStringLiteral("kal");

// Writes `text` spoken in `voice` to `path` (its extension picks the file type) at `sampleRate` with
// `channelCount` channels of 16-bit samples; false when flite or sox failed.
bool writeFile(const QString& text, const QString& path, int sampleRate = 16000, int channelCount = 1,
    const QString& voice = QStringLiteral("slt"));
// The same speech as interleaved 32-bit float samples; empty on failure.
std::vector<float> samples(const QString& text, const QString& workDirectory, int sampleRate, int channelCount,
    const QString& voice = QStringLiteral("slt"));
// The share of the words of `expected` that appear in `heard` (case and punctuation ignored).
double wordsRecognised(const QString& expected, const QString& heard);

} // namespace SynthesizedSpeech
