#pragma once

#include <QString>
#include <QStringList>

// Replaces runs of words that sound like one of the user's vocabulary terms by the term's spelling.
class PhoneticVocabularyMatcher
{
public:
    virtual ~PhoneticVocabularyMatcher() = default;

    // The written forms it matches against; matching is worth running only when there is one.
    virtual QStringList terms() const = 0;
    // Never fails; the text comes back unchanged when nothing sounds like a term.
    virtual QString apply(const QString& text) const = 0;
};
