#pragma once

#include "services/memory/Commitment.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Tasks are compared with each other and with later sentences by keywords: lower-case word stems
// without filler words. Pure functions over word tables built once; usable on any thread.

// Words that never become keywords (lower-case).
bool isCommitmentStopWord(QStringView word);
// Words that may be keywords but name no task in particular (common verbs, vague nouns, time words).
bool isGenericCommitmentWord(QStringView word);

// The text lower-cased and split at every character that is not a letter, mark or number.
QStringList commitmentTokens(const QString& text);
// The stem of one token of commitmentTokens.
QString commitmentStem(const QString& token);
// The stems of the text's words without stop words, short words and repeats, in first-occurrence order.
QStringList commitmentKeywords(const QString& text);
// Equal, or both at least 4 characters long with one beginning with the other.
bool commitmentKeywordsMatch(const QString& a, const QString& b);
// The share of the query's keywords that match some candidate keyword; 0 for an empty query.
double commitmentOverlapScore(const QStringList& query, const QStringList& candidate);
// Whether a query keyword that is not a generic word matches some candidate keyword.
bool hasSpecificCommitmentMatch(const QStringList& query, const QStringList& candidate);

struct CommitmentMatch
{
    Commitment commitment;
    double score = 0.0;

    bool operator==(const CommitmentMatch&) const = default;
};

// The tasks whose stored keywords and title keywords match the query at `minimumScore` or better with
// one specific word, best first; equal scores put the later created first.
QList<CommitmentMatch> rankCommitmentMatches(
    const QStringList& query, const QList<Commitment>& commitments, double minimumScore);
