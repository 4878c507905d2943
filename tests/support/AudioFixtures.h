#pragma once

#include <QString>
#include <QStringList>

// Sound files for capture tests, made with the real tools: speech spoken by flite (voice slt) and
// shaped with sox.
namespace AudioFixtures {

// Runs `program` with `arguments`; true when it exits with 0.
bool run(const QString& program, const QStringList& arguments);
// `text` spoken by flite, converted to `rate` Hz, `channels` channels and `encoding` ("16" for
// 16-bit integer, "float" for 32-bit float) into `path` (a .wav name).
bool makeSpeech(const QString& path, const QString& text, int rate, int channels, const QString& encoding);
// A sine tone of `frequency` Hz at amplitude `amplitude`, `seconds` long.
bool makeTone(const QString& path, double frequency, double amplitude, double seconds, int rate, int channels,
    const QString& encoding);
// Digital silence, `seconds` long.
bool makeSilence(const QString& path, double seconds, int rate, int channels, const QString& encoding);
// White noise at amplitude `amplitude`, `seconds` long.
bool makeNoise(const QString& path, double amplitude, double seconds, int rate, int channels, const QString& encoding);

} // namespace AudioFixtures
