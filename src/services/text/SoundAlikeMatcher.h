#pragma once

#include "services/text/DictionaryManager.h"
#include "services/text/PhoneticVocabularyMatcher.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// Rewrites runs of one to three words that sound and look like one of the user's spellings into that
// spelling. An immutable value: apply() may run on any thread.
class SoundAlikeMatcher : public PhoneticVocabularyMatcher
{
public:
    // A user-perceived character as one number, so edit distances and trigrams compare integers.
    using Characters = std::vector<quint64>;

    struct Term
    {
        QString replacement;
        QString skeleton;
        int wordCount = 1;
        QString lowercasedReplacement;
        QString lowercasedWithoutSpaces;
        QString compactReduced;
        bool isCompound = false;
        // Precomputed for scoring: the lower-cased text without spaces, and its trigrams.
        Characters characters;
        std::vector<quint64> trigramSet;
        Characters sortedCharacters;
    };

    static constexpr double kMinimumLevenshtein = 0.62;

    SoundAlikeMatcher(const QList<CorrectSpelling>& spellings, double minimumScore);

    QStringList terms() const override;
    QString apply(const QString& text) const override;

    double minimumScore() const { return m_minimumScore; }
    const std::vector<Term>& termList() const { return m_terms; }

    static QString phoneticSkeleton(const QString& text);
    static QString compactForm(const QString& text);
    static QStringList termTokens(const QString& word);
    static QStringList splitCamelCase(const QString& word);
    static double levenshteinSimilarity(const QString& a, const QString& b);
    static double trigramSimilarity(const QString& a, const QString& b);
    static const QSet<QString>& commonWords();

    bool isPartOfTerm(const QString& word) const;
    const Term* bestMatch(const QString& phrase, const QString& windowSkeleton, int windowWordCount) const;

private:
    double m_minimumScore;
    std::vector<Term> m_terms;
    // Every piece of 4 to kLongestIndexedPiece characters of a term's lower-cased text, for
    // isPartOfTerm. Indexing every piece of a long spelling would take memory cubic in its length.
    static constexpr qsizetype kLongestIndexedPiece = 48;
    QSet<QString> m_termPieces;
    // A window is compared only with the terms that can reach the minimum score: those sharing a
    // trigram with it, those with its skeleton (the bonus), and compound terms with its compact form.
    QHash<quint64, std::vector<int>> m_termsByTrigram;
    QHash<QString, std::vector<int>> m_termsBySkeleton;
    QHash<QString, std::vector<int>> m_compoundTermsByCompactForm;
};
