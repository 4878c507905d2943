#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <optional>

// Whole-word matching of the user's phrases, shared by the dictionary, the filler words and the
// trigger rules.
namespace TextPatterns {

// A character that belongs to a word: a letter, a number, the underscore, or a combining mark (the
// vowel signs of Indic scripts, accents written apart), which belongs to the letter before it.
inline const QString wordCharacterClass = QStringLiteral("[\\p{L}\\p{M}\\p{N}_]");

// A letter of a script written without spaces (see TextMetrics::isWrittenWithoutSpaces), as a
// regular-expression class.
inline const QString unspacedLetterClass
    = QStringLiteral("[\\p{sc=Han}\\p{sc=Hiragana}\\p{sc=Katakana}\\p{sc=Thai}\\p{sc=Lao}\\p{sc=Khmer}"
                     "\\p{sc=Myanmar}\\x{30FC}\\x{FF70}]");

// Every non-overlapping match of `pattern` in `text`, left to right, whose capture `group` begins
// and ends where a word may: where a letter of a script written without spaces touches an end, the
// Unicode word segmentation must put a boundary there (the pattern itself must let such ends
// through). A rejected match is tried again one character further on.
QList<QRegularExpressionMatch> wholeWordMatches(
    const QString& text, const QRegularExpression& pattern, const QString& group = QString());

// Where `phrase` occurs literally as a whole word of `text`: no letter, combining mark, number or
// underscore touches either end, except that in scripts written without spaces the word
// segmentation decides ("東京" is a word of "東京に行く"). A phrase that is empty after trimming
// never matches: it would otherwise match between any two punctuation marks.
std::optional<std::pair<qsizetype, qsizetype>> findWholeWord(
    const QString& text, const QString& phrase, bool caseSensitive);

// Every whole-word occurrence of `phrase` replaced by `replacement` as it is: user texts such as
// "costs $10" or "C:\temp" are no substitution templates.
QString replaceWholeWords(const QString& text, const QString& phrase, bool caseSensitive, const QString& replacement);

// Every non-overlapping match of `pattern` in `text` replaced by `replacement` as it is.
QString replaceLiterally(const QString& text, const QRegularExpression& pattern, const QString& replacement);

} // namespace TextPatterns
