#pragma once

#include "core/CommitmentCalendar.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <optional>

// Expressions of the spoken-task rules: case-insensitive, with Unicode's meaning of \s, \d and \w, a
// \b that treats combining marks as part of their word, and "." stopping at every line terminator, as
// the rules were written for. Not checked here: use isValid().
QRegularExpression compileCommitmentExpression(const QString& pattern, bool caseInsensitive = true);

// The process-wide cache of compiled rule expressions, keyed by pattern text. Entries are only ever
// added; a pattern that does not compile is not kept (and compiled again next time). Safe on any
// thread: the lock covers only the lookup and the insertion, matching happens on the caller's copy.
std::optional<QRegularExpression> cachedCommitmentExpression(const QString& pattern);

// `text` without the characters of `characters` at either end.
QString trimCommitmentCharacters(const QString& text, QStringView characters);

struct DueHintExtraction
{
    // The task text without its due phrase (unchanged when no phrase gave a day).
    QString text;
    // The first instant of the due day in the calendar's zone.
    std::optional<QDateTime> dueDate;

    bool operator==(const DueHintExtraction&) const = default;
};

// Finds the first due phrase of a spoken task ("by Friday", "tomorrow", "end of the week", "on
// 12 March"), reads it as a day relative to `reference` and takes it out of the text.
DueHintExtraction extractDueHint(const QString& text, const QDateTime& reference, const CommitmentCalendar& calendar);

// The first instant of the coming Sunday (the same day when `date` is a Sunday).
QDateTime commitmentEndOfWeek(const QDateTime& date, const CommitmentCalendar& calendar);
// The first instant of the last day of `date`'s month.
QDateTime commitmentEndOfMonth(const QDateTime& date, const CommitmentCalendar& calendar);
