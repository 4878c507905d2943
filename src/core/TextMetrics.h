#pragma once

#include <QString>
#include <QStringList>

// "Characters" in the system's text rules are grapheme clusters, not UTF-16 units.
namespace TextMetrics {

QStringList graphemeClusters(const QString& text);
int graphemeCount(const QString& text);
// The first `count` grapheme clusters of `text`.
QString graphemePrefix(const QString& text, int count);
// The leading characters both texts share, compared cluster by cluster.
QString commonPrefix(const QString& a, const QString& b);

// Words split at white space and line breaks, empty pieces dropped.
QStringList whitespaceWords(const QString& text);
int whitespaceWordCount(const QString& text);
// Words split at the space character only, empty pieces dropped (line breaks do not separate).
int spaceSeparatedWordCount(const QString& text);
// Words as the Unicode word-boundary rules find them (punctuation and spaces are not words); in
// Chinese and hiragana each character is a word of its own.
QStringList boundaryWords(const QString& text);
int boundaryWordCount(const QString& text);

// Letters of the scripts written without spaces between words (Chinese, Japanese, Thai, Lao, Khmer,
// Burmese): there only the Unicode word segmentation tells where a word begins or ends.
bool isWrittenWithoutSpaces(char32_t c);
bool containsTextWithoutSpaces(const QString& text);
// The code point that ends before, or starts at, a UTF-16 position; 0 outside the text.
char32_t codePointBefore(const QString& text, qsizetype position);
char32_t codePointAt(const QString& text, qsizetype position);

// Text with white space and line breaks removed from both ends.
QString trimmed(const QString& text);

} // namespace TextMetrics
