/*
 * Finds a phrase such as "by friday" or "on 3rd march" in a sentence, turns it into a day and
 * gives back the sentence without it. extractDueHint() tries five rules in a fixed order; each
 * pairs a pattern with a resolver that computes the day from the reference day. A rule whose
 * pattern does not match or whose resolver yields nothing passes to the next. Patterns are written
 * with \b, which is replaced by a longer word boundary before compiling, and the compiled forms
 * are shared between threads through a cache guarded by a mutex. Results are the first instant of
 * a day, also for the end of a week or month.
 */
#include "services/memory/CommitmentDueHints.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpressionMatch>
#include <array>
#include <utility>

namespace {

// The mutex guards the hash; lookups and inserts both take it.
struct DueHintCache
{
    QMutex mutex;
    QHash<QString, QRegularExpression> expressions;
};

DueHintCache& dueHintCache()
{
    // A function-local static is created at first use, and the language makes that safe when
    // several threads arrive together.
    static DueHintCache cache;
    return cache;
}

// Pairs of a name and its number, looked up by plain substring in the matched phrase.
struct DueHintName
{
    const char* name;
    int number;
};

// Sunday is 1, and the weekday arithmetic below relies on CommitmentCalendar::weekday() counting
// the same way. No name is contained in another, so a substring search finds the right one.
constexpr std::array<DueHintName, 7> kDueHintWeekdays { {
    { "sunday", 1 },
    { "monday", 2 },
    { "tuesday", 3 },
    { "wednesday", 4 },
    { "thursday", 5 },
    { "friday", 6 },
    { "saturday", 7 },
} };

constexpr std::array<DueHintName, 12> kDueHintMonths { {
    { "january", 1 },
    { "february", 2 },
    { "march", 3 },
    { "april", 4 },
    { "may", 5 },
    { "june", 6 },
    { "july", 7 },
    { "august", 8 },
    { "september", 9 },
    { "october", 10 },
    { "november", 11 },
    { "december", 12 },
} };

// The day the matched phrase names, or nothing; `phrase` is lower case.
using DueHintResolver = std::optional<QDateTime> (*)(
    const QString& phrase, const QRegularExpressionMatch& match, QDate today, const CommitmentCalendar& calendar);

// QDate arithmetic gives an invalid date when it leaves the supported range; the day before the
// step is kept then.
QDate dueHintDayOrSame(QDate added, QDate before)
{
    return added.isValid() ? added : before;
}

// The week ends on Sunday. From a Wednesday (4) it is (1 - 4 + 7) % 7 = 4 days on; from a Sunday
// it is 0, the day itself.
QDate dueHintEndOfWeekDay(QDate day)
{
    const int weekday = CommitmentCalendar::weekday(day);
    return dueHintDayOrSame(day.addDays((1 - weekday + 7) % 7), day);
}

// The last day comes from the month's own length, so leap years are covered: any day in February
// 2024 gives the 29th.
std::optional<QDateTime> dueHintEndOfMonth(QDate day, const CommitmentCalendar& calendar)
{
    const auto last = CommitmentCalendar::date(day.year(), day.month(), day.daysInMonth());
    if (!last)
        return std::nullopt;
    return calendar.startOfDay(*last);
}

std::optional<QDateTime> dueHintResolveEndOfPeriod(
    const QString& phrase, const QRegularExpressionMatch&, QDate today, const CommitmentCalendar& calendar)
{
    // A phrase this pattern matches names just one period, and neither "week" nor "month" contains
    // "day", so plain substrings are enough. What is left after both tests is the month.
    if (phrase.contains(QLatin1String("eod")) || phrase.contains(QLatin1String("day")))
        return calendar.startOfDay(today);
    if (phrase.contains(QLatin1String("eow")) || phrase.contains(QLatin1String("week")))
        return calendar.startOfDay(dueHintEndOfWeekDay(today));
    return dueHintEndOfMonth(today, calendar);
}

std::optional<QDateTime> dueHintResolveNearDay(
    const QString& phrase, const QRegularExpressionMatch&, QDate today, const CommitmentCalendar& calendar)
{
    // Must be tested before "tomorrow", which this phrase contains too.
    if (phrase.contains(QLatin1String("after tomorrow")))
        return calendar.startOfDay(dueHintDayOrSame(today.addDays(2), today));
    if (phrase.contains(QLatin1String("tomorrow")))
        return calendar.startOfDay(dueHintDayOrSame(today.addDays(1), today));
    // Only "today" and "tonight" remain.
    return calendar.startOfDay(today);
}

std::optional<QDateTime> dueHintResolveThisOrNext(
    const QString& phrase, const QRegularExpressionMatch&, QDate today, const CommitmentCalendar& calendar)
{
    const bool next = phrase.contains(QLatin1String("next"));
    // addMonths() shortens the day where needed, so 31 January plus one month stays in February
    // and does not slip into March.
    if (phrase.contains(QLatin1String("month")))
        return dueHintEndOfMonth(next ? dueHintDayOrSame(today.addMonths(1), today) : today, calendar);
    // "weekend" lands here as well, because it contains "week". From a Wednesday, "this weekend"
    // is 4 days on and "next weekend" 7 + 4 = 11.
    if (phrase.contains(QLatin1String("week")))
        return calendar.startOfDay(dueHintEndOfWeekDay(next ? dueHintDayOrSame(today.addDays(7), today) : today));
    // Parts of the day are not kept: "this evening" is today and "next morning" is tomorrow.
    return calendar.startOfDay(next ? dueHintDayOrSame(today.addDays(1), today) : today);
}

std::optional<QDateTime> dueHintResolveWeekday(
    const QString& phrase, const QRegularExpressionMatch&, QDate today, const CommitmentCalendar& calendar)
{
    int named = 0;
    for (const DueHintName& entry : kDueHintWeekdays) {
        if (phrase.contains(QLatin1String(entry.name))) {
            named = entry.number;
            break;
        }
    }
    if (named == 0)
        return std::nullopt;
    // The coming day of that name, today included. On a Wednesday (4), "friday" (6) is 2 days on
    // and "monday" (2) is (2 - 4 + 7) % 7 = 5; on a Friday, "friday" is 0.
    const int days = (named - CommitmentCalendar::weekday(today) + 7) % 7;
    QDate due = today.addDays(days);
    // "next" adds a full week to the coming day, so on a Wednesday "next friday" is 2 + 7 = 9 days
    // on.
    if (phrase.contains(QLatin1String("next")))
        due = (due.isValid() ? due : today).addDays(7);
    if (!due.isValid())
        return std::nullopt;
    // A day is kept as its first instant, also when the reference day began later than midnight.
    return calendar.startOfDay(due);
}

std::optional<QDateTime> dueHintResolveDayAndMonth(
    const QString&, const QRegularExpressionMatch& match, QDate today, const CommitmentCalendar& calendar)
{
    // The phrase is a preposition, one day number (its ordinal suffix outside the group) and one month.
    bool isNumber = false;
    // The groups keep their numbers after compiling because the inserted word boundary captures
    // nothing.
    const int dayNumber = match.captured(1).toInt(&isNumber);
    // Lowered here because the match still holds the sentence's own spelling; only the phrase was
    // lowered by the caller.
    const QString monthName = match.captured(2).toLower();
    int month = 0;
    for (const DueHintName& entry : kDueHintMonths) {
        if (monthName == QLatin1String(entry.name))
            month = entry.number;
    }
    if (!isNumber || dayNumber < 1 || month < 1)
        return std::nullopt;
    // A day the month does not have, such as 31 June, gives nothing, and the hint is then dropped
    // instead of moved to a nearby day.
    const auto date = CommitmentCalendar::date(today.year(), month, dayNumber);
    if (!date)
        return std::nullopt;
    QDate due = *date;
    // No year is read, so a day already past means next year: on 10 June 2025, "on 3 march" is 3
    // March 2026. Today itself is not past. From 29 February, addYears() gives 28 February.
    if (due < today)
        due = dueHintDayOrSame(due.addYears(1), due);
    return calendar.startOfDay(due);
}

struct DueHintRule
{
    // Written with plain \b; compileCommitmentExpression() replaces it.
    QString pattern;
    DueHintResolver resolve;
};

// The order decides, not the position in the sentence: the first rule that matches and resolves
// wins, even when a later rule's phrase stands earlier. The resolvers depend on the words their
// own pattern admits, so the two must be changed together.
const std::array<DueHintRule, 5>& dueHintRules()
{
    static const std::array<DueHintRule, 5> rules { {
        { QStringLiteral(
              R"(\b(?:by|before|on|due|at)?\s*(?:the\s+)?end\s+of\s+(?:the\s+)?(day|week|month)\b|\b(?:eod|eow)\b)"),
            dueHintResolveEndOfPeriod },
        { QStringLiteral(R"(\b(?:by|before|on|due|at|for)?\s*(today|tonight|tomorrow|day\s+after\s+tomorrow)\b)"),
            dueHintResolveNearDay },
        { QStringLiteral(
              R"(\b(?:by|before|on|due|for)?\s*(this|next)\s+(morning|afternoon|evening|week|weekend|month)\b)"),
            dueHintResolveThisOrNext },
        { QStringLiteral(
              R"(\b(?:by|before|on|due|next|this|coming)?\s*(monday|tuesday|wednesday|thursday|friday|saturday|sunday)\b)"),
            dueHintResolveWeekday },
        { QStringLiteral(
              R"(\b(?:by|before|on|due)\s+(\d{1,2})(?:st|nd|rd|th)?\s+(january|february|march|april|may|june|july|august|september|october|november|december)\b)"),
            dueHintResolveDayAndMonth },
    } };
    return rules;
}

// The rules' word boundary: letters, marks, digits and connectors are word characters, and combining
// marks and format characters (a zero-width space) belong to the character before them, so
// "friday\u0301" holds no boundary after its "y". PCRE's \b counts such a mark as a non-word
// character; this spells the rules' boundary out, looking back over up to three such marks.
QString dueHintWordBoundary()
{
    const QString attached = QStringLiteral(R"([\p{Grapheme_Extend}\p{Cf}])");
    // The lookahead keeps attached marks out of the word class, although \p{M} alone would let
    // many of them in.
    const QString word = QStringLiteral(R"((?!%1)[\p{Alphabetic}\p{M}\p{Nd}\p{Pc}])").arg(attached);
    // Spelled as four alternatives, a word character followed by none to three marks, because a
    // PCRE lookbehind needs each alternative to have a known length.
    const QString wordBefore = QStringLiteral("%1|%1%2|%1%2%2|%1%2%2%2").arg(word, attached);
    // Holds where exactly one side is a word: a word ahead and none behind, or the reverse. The
    // first lookahead rules out a place in front of an attached mark, so a word is not cut from
    // its accent.
    return QStringLiteral("(?:(?!%1)(?:(?=%2)(?<!%3)|(?!%2)(?<=%3)))").arg(attached, word, wordBefore);
}

QString dueHintWithWordBoundaries(const QString& pattern)
{
    static const QString boundary = dueHintWordBoundary();
    QString result;
    result.reserve(pattern.size() * 2);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // An escape is copied as a pair, so in an escaped backslash followed by "b" the "b" is not
        // taken for a boundary, and an escaped bracket does not open or close a class.
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            const QChar next = pattern.at(i + 1);
            // Inside a character class \b means a backspace, so it stays as written there.
            if (next == QLatin1Char('b') && !inClass)
                result += boundary;
            else
                result += c + QString(next);
            // Steps over the second character of the pair, which has been dealt with.
            ++i;
            continue;
        }
        if (c == QLatin1Char('[') && !inClass)
            inClass = true;
        else if (c == QLatin1Char(']') && inClass)
            inClass = false;
        result += c;
    }
    return result;
}

} // namespace

QRegularExpression compileCommitmentExpression(const QString& pattern, bool caseInsensitive)
{
    // PCRE's "." otherwise stops only at a line feed; (*ANY) makes every line terminator end a line.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    // PCRE accepts (*ANY) only at the very start of a pattern, so it is put in front after the
    // boundaries are replaced.
    QRegularExpression expression(QStringLiteral("(*ANY)") + dueHintWithWordBoundaries(pattern), options);
    // Compiled now, once, so that threads sharing a copy never compile it themselves.
    if (expression.isValid())
        expression.optimize();
    return expression;
}

std::optional<QRegularExpression> cachedCommitmentExpression(const QString& pattern)
{
    // The pattern alone is the key, which works because all cached expressions are compiled with
    // the same default for case.
    DueHintCache& cache = dueHintCache();
    {
        QMutexLocker lock(&cache.mutex);
        const auto found = cache.expressions.constFind(pattern);
        if (found != cache.expressions.constEnd())
            return *found;
    }
    // Compiled outside the lock; two threads may both compile a new pattern, the first one stays.
    QRegularExpression expression = compileCommitmentExpression(pattern);
    // An invalid pattern is not remembered, so each call with it compiles again and gives nothing.
    if (!expression.isValid())
        return std::nullopt;
    QMutexLocker lock(&cache.mutex);
    // The copy is made before the lock is released, since another thread's insert may move the
    // entries.
    return *cache.expressions.insert(pattern, expression);
}

// `characters` is a set, not a sequence. Text made up only of such characters ends as an empty
// string, because both loops stop where start and end meet.
QString trimCommitmentCharacters(const QString& text, QStringView characters)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && characters.contains(text.at(start)))
        ++start;
    while (end > start && characters.contains(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

DueHintExtraction extractDueHint(const QString& text, const QDateTime& reference, const CommitmentCalendar& calendar)
{
    // The day is taken by the calendar, not from the reference's own date, so the same instant can
    // count as different days for different calendars. Without a valid day the text goes back
    // unchanged.
    const QDate today = calendar.day(reference);
    if (!today.isValid())
        return { text, std::nullopt };
    for (const DueHintRule& rule : dueHintRules()) {
        const auto expression = cachedCommitmentExpression(rule.pattern);
        if (!expression)
            continue;
        const QRegularExpressionMatch match = expression->match(text);
        if (!match.hasMatch())
            continue;
        // Resolved before the text is touched, so a phrase that names no real day stays in the
        // sentence.
        const auto due = rule.resolve(match.captured(0).toLower(), match, today, calendar);
        if (!due)
            continue;
        QString rest = text;
        // The offsets belong to the original text, so this cut must come before any other change
        // to it.
        rest.remove(match.capturedStart(0), match.capturedLength(0));
        static const QRegularExpression whitespaceRun = compileCommitmentExpression(QStringLiteral(R"(\s+)"));
        rest.replace(whitespaceRun, QStringLiteral(" "));
        // Has to precede the next step, which looks for a preposition at the very end. "Send the
        // deck by eow." becomes "Send the deck by ." after the cut, "Send the deck by" here and
        // "Send the deck" at last.
        rest = trimCommitmentCharacters(rest, u" .,;:-\u2013\u2014");
        static const QRegularExpression leftPreposition
            = compileCommitmentExpression(QStringLiteral(R"(\s+(by|on|before|due|at|for)$)"));
        // Whitespace is required before the preposition, so a rest that is only "by" is kept.
        rest.replace(leftPreposition, QString());
        return { rest, due };
    }
    return { text, std::nullopt };
}

// Gives the start of that week's Sunday, or the date as passed when the calendar cannot name a day
// or its start.
QDateTime commitmentEndOfWeek(const QDateTime& date, const CommitmentCalendar& calendar)
{
    const QDate day = calendar.day(date);
    if (!day.isValid())
        return date;
    return calendar.startOfDay(dueHintEndOfWeekDay(day)).value_or(date);
}

// The same fallback applies: a date that cannot be resolved comes back unchanged, time of day
// included.
QDateTime commitmentEndOfMonth(const QDateTime& date, const CommitmentCalendar& calendar)
{
    const QDate day = calendar.day(date);
    if (!day.isValid())
        return date;
    return dueHintEndOfMonth(day, calendar).value_or(date);
}
