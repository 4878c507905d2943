#pragma once

#include "core/CommitmentCalendar.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Tasks the speaker said they would do, found in a transcript with fixed word lists and expressions,
// without any language model. Pure functions apart from the shared expression cache; any thread.

struct ExtractedCommitment
{
    // The cleaned task text, first letter upper-cased ("Call the dentist").
    QString title;
    // The clause it came from, trimmed, with its closing punctuation.
    QString rawSentence;
    // The first instant of the due day, when the task named one.
    std::optional<QDateTime> dueHint;

    bool operator==(const ExtractedCommitment&) const = default;
};

// The tasks of `text` in the order of their clauses; due phrases are read relative to `reference`.
QList<ExtractedCommitment> extractCommitments(
    const QString& text, const QDateTime& reference, const CommitmentCalendar& calendar);

// The clauses of `text`: "and", "plus" or a spaced comma before a new intention ends one, as do line
// feeds and ".", "!", "?", ";" (which stay on their clause).
QStringList splitCommitmentClauses(const QString& text);
// The task text after the first intention phrase that applies to `clause` ("I need to …", "remind me
// to …"), or nothing.
std::optional<QString> matchCommitmentIntent(const QString& clause);
// The task text without edge punctuation and leading or trailing filler words.
QString normalizeCommitmentCandidate(const QString& text);
// Whether the text can be a task: a word that is no stop word and no figure of speech.
bool isMeaningfulCommitmentCandidate(const QString& text);
// The title form: straight apostrophes, single spaces, no edge punctuation, first letter upper-cased.
QString cleanCommitmentTitle(const QString& text);
// Whether the title names something specific, not only generic words.
bool hasActionableCommitmentKeyword(const QString& title);
