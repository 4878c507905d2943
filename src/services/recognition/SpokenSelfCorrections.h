#pragma once

#include <QString>

// The last text step of the recognition paths: with `autoCorrection`, the first spoken
// self-correction ("use blue sorry I meant red") becomes its replacement word ("red"); with
// `smartCapitalization`, the first character of the text and of every piece after ". " is
// capitalised.
QString applySpokenSelfCorrections(const QString& text, bool autoCorrection, bool smartCapitalization);
// The same with both switches read from the settings at this call. Main thread.
QString applySpokenSelfCorrections(const QString& text);

namespace SpokenSelfCorrections {
QString rewriteFirstCorrection(const QString& text);
QString capitalizeSentences(const QString& text);
} // namespace SpokenSelfCorrections
