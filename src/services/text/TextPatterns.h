#pragma once

#include <QRegularExpression>
#include <QString>

// Whole-word matching of the user's phrases, shared by the dictionary and the trigger rules.
namespace TextPatterns {

// Matches `phrase` literally where no letter, combining mark, number or underscore touches either
// end. A phrase that is empty after trimming gets an invalid expression: it would otherwise match
// between any two punctuation marks and inject its replacement there.
QRegularExpression wholeWordPattern(const QString& phrase, bool caseSensitive);

// Every non-overlapping match of `pattern` in `text` replaced by `replacement` as it is: user texts
// such as "costs $10" or "C:\temp" are no substitution templates.
QString replaceLiterally(const QString& text, const QRegularExpression& pattern, const QString& replacement);

} // namespace TextPatterns
