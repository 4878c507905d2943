#pragma once

#include <QString>

// Removes the control characters other than line feed and tab from a rewritten dictation (a line
// end of another kind becomes a line feed), and with `strip` on the wrappers language models put
// around it: reasoning blocks, code fences, a leading label, one pair of wrapping quotes and runs of
// blank lines.
QString sanitizeEnhancementOutput(const QString& text, bool strip);

namespace EnhancementOutputSanitizer {
// The steps, exposed for their own tests.
QString stripReasoningBlocks(const QString& text);
QString stripCodeFences(const QString& text);
// Every control character (C0, DEL, C1) except line feed and tab; those that end a line become a
// line feed.
QString stripControlCharacters(const QString& text);
QString stripWrappingQuotes(const QString& text);
} // namespace EnhancementOutputSanitizer
