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
// Words as the Unicode word-boundary rules find them (punctuation and spaces are not words).
QStringList boundaryWords(const QString& text);
int boundaryWordCount(const QString& text);

// Text with white space and line breaks removed from both ends.
QString trimmed(const QString& text);

} // namespace TextMetrics
