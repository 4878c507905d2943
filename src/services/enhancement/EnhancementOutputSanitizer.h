#pragma once

#include <QString>

// Removes the wrappers language models put around a rewritten dictation: reasoning blocks, code
// fences, a leading label, one pair of wrapping quotes and runs of blank lines. With `strip` off
// the text comes back unchanged.
QString sanitizeEnhancementOutput(const QString& text, bool strip);

namespace EnhancementOutputSanitizer {
// The steps, exposed for their own tests.
QString stripReasoningBlocks(const QString& text);
QString stripCodeFences(const QString& text);
QString stripWrappingQuotes(const QString& text);
} // namespace EnhancementOutputSanitizer
