/*
 * Learns spelling corrections from the edits a user makes to inserted text. A scheduled check
 * reads the focused text after a delay, and if it still resembles what was inserted and differs in
 * exactly one word, that pair is counted as a candidate. Candidates seen often enough become
 * suggestions, which the user accepts into the dictionary or dismisses. The candidate list is the
 * source of truth: whatever changes it must store it and then refresh the suggestions derived from
 * it.
 */
#include "services/text/EditCorrectionLearner.h"

#include "core/Clock.h"
#include "core/Identifiers.h"
#include "core/TextMetrics.h"
#include "platform/FocusedText.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "services/text/UserDictionary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <algorithm>

namespace {

// A count that a qint64 holds exactly; anything else (1e300, a fraction) is a damaged record, and
// converting it would be undefined.
bool isWholeCount(double count)
{
    // The upper bound is 2^53, beyond which a double can no longer represent every whole number.
    return count >= 0 && count <= 9007199254740992.0 && count == std::floor(count);
}

// Strips both ends only, so "(don't)," becomes "don't" with its apostrophe kept. A word made of
// nothing but punctuation comes back empty.
QString trimPunctuationAndSpace(const QString& word)
{
    qsizetype start = 0, end = word.size();
    auto trimmable = [](QChar c) { return c.isPunct() || c.isSpace(); };
    while (start < end && trimmable(word.at(start)))
        ++start;
    while (end > start && trimmable(word.at(end - 1)))
        --end;
    return word.mid(start, end - start);
}

QSet<QString> lowerCasedWordSet(const QString& text)
{
    QSet<QString> set;
    for (const QString& word : EditCorrectionLearner::splitIntoWords(text.toLower()))
        set.insert(word);
    return set;
}

} // namespace

// All or nothing: one damaged record gives no list at all, so the caller can keep the stored bytes
// aside instead of saving a shortened list over them.
std::optional<QList<CorrectionCandidate>> EditCorrectionLearner::decodeCandidates(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<CorrectionCandidate> candidates;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        const QJsonValue id = object.value(QStringLiteral("id"));
        const QJsonValue spoken = object.value(QStringLiteral("spoken"));
        const QJsonValue written = object.value(QStringLiteral("written"));
        const QJsonValue count = object.value(QStringLiteral("count"));
        const QJsonValue lastSeen = object.value(QStringLiteral("lastSeen"));
        if (!element.isObject() || !id.isString() || !spoken.isString() || !written.isString() || !count.isDouble()
            || !isWholeCount(count.toDouble()) || !lastSeen.isDouble())
            return std::nullopt;
        const QUuid uuid = QUuid::fromString(id.toString());
        const auto date = Identifiers::dateFromReferenceSeconds(lastSeen.toDouble());
        if (uuid.isNull() || !date)
            return std::nullopt;
        candidates.append({ uuid, spoken.toString(), written.toString(), qint64(count.toDouble()), *date });
    }
    return candidates;
}

EditCorrectionLearner::EditCorrectionLearner(
    UserDefaults& defaults, Clock& clock, UserDictionary& dictionary, FocusedText& focusedText, QObject* parent)
    : CorrectionLearner(parent)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_dictionary(dictionary)
    , m_focusedText(focusedText)
{
    loadState();
}

void EditCorrectionLearner::loadState()
{
    m_learnedTotal = m_defaults.integerValue(learnedTotalKey);
    const std::optional<QByteArray> data = m_defaults.data(candidatesKey);
    const auto decoded = data ? decodeCandidates(*data) : std::nullopt;
    if (decoded)
        m_candidates = *decoded;
    else
        // Kept aside (beside any earlier copy): the next save would otherwise overwrite every
        // correction counted so far.
        m_defaults.keepAside(candidatesKey);
    refreshSuggestions();
}

// Writes the complete list each time, replacing what was stored, so m_candidates must already hold
// the change when this is called.
void EditCorrectionLearner::saveCandidates()
{
    QJsonArray array;
    for (const CorrectionCandidate& candidate : m_candidates) {
        array.append(QJsonObject {
            { QStringLiteral("id"), Identifiers::uuidString(candidate.id) },
            { QStringLiteral("spoken"), candidate.spoken },
            { QStringLiteral("written"), candidate.written },
            { QStringLiteral("count"), candidate.count },
            { QStringLiteral("lastSeen"), Identifiers::secondsSinceReferenceDate(candidate.lastSeen) },
        });
    }
    m_defaults.setData(candidatesKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Rebuilds the suggestions from the candidates that reached the threshold, most recently seen
// first; the stable sort leaves those with equal times in stored order.
void EditCorrectionLearner::refreshSuggestions()
{
    QList<CorrectionCandidate> suggested;
    for (const CorrectionCandidate& candidate : m_candidates)
        if (candidate.count >= suggestionThreshold)
            suggested.append(candidate);
    std::stable_sort(suggested.begin(), suggested.end(),
        [](const CorrectionCandidate& a, const CorrectionCandidate& b) { return a.lastSeen > b.lastSeen; });
    if (suggested == m_suggestions)
        return;
    // Assigned before the signal, so a slot that reads the suggestions gets the new list.
    m_suggestions = suggested;
    emit suggestionsChanged();
}

QStringList EditCorrectionLearner::splitIntoWords(const QString& text)
{
    return TextMetrics::whitespaceWords(text);
}

// Finds the single replaced word by skipping the common start and the common end, ignoring case.
// "send it to jon now" against "send it to John now" gives s = 3 and ea = eb = 4, so one word is
// left on each side and the result is jon and John. An inserted or deleted word, two separate
// changes or a change of case alone give nothing.
std::optional<std::pair<QString, QString>> EditCorrectionLearner::diffWords(
    const QString& oldText, const QString& newText)
{
    const QStringList a = splitIntoWords(oldText);
    const QStringList b = splitIntoWords(newText);
    qsizetype s = 0;
    while (s < a.size() && s < b.size() && a.at(s).toLower() == b.at(s).toLower())
        ++s;
    qsizetype ea = a.size(), eb = b.size();
    // Stopping at s keeps the common end from reusing words already matched at the start. For "the
    // the" against "the", s is 1 and the loop doesn't run, leaving one word against none, which is
    // no replacement.
    while (s < ea && s < eb && a.at(ea - 1).toLower() == b.at(eb - 1).toLower()) {
        --ea;
        --eb;
    }
    if (ea - s != 1 || eb - s != 1)
        return std::nullopt;
    return std::pair { trimPunctuationAndSpace(a.at(s)), trimPunctuationAndSpace(b.at(s)) };
}

// A replacement counts as known by its spoken form alone, whatever it is written as, since that
// phrase already has a rule. A spelling must match on both the word and one of its variations.
// Whether an entry is enabled isn't looked at here.
bool EditCorrectionLearner::isKnownCorrection(const QString& spoken, const QString& written) const
{
    const QString heard = spoken.toLower();
    const QString wanted = written.toLower();
    for (const WordReplacement& entry : m_dictionary.wordReplacements())
        if (entry.spokenForm.toLower() == heard)
            return true;
    for (const CorrectSpelling& entry : m_dictionary.correctSpellings()) {
        if (entry.word.toLower() != wanted)
            continue;
        for (const QString& variation : entry.variations)
            if (variation.toLower() == heard)
                return true;
    }
    return false;
}

void EditCorrectionLearner::learnFromEdit(const QString& oldText, const QString& newText)
{
    if (m_isBusy)
        return;
    const auto pair = diffWords(oldText, newText);
    if (!pair)
        return;
    // Lower-cased so that the same correction typed with different capitals adds to one candidate.
    const QString spoken = pair->first.toLower();
    const QString written = pair->second.toLower();
    // The pair can be equal here although diffWords saw a difference: "cat," and "cat" differ only
    // until the punctuation is trimmed. The minimum of two characters also drops words that
    // trimming left empty.
    if (spoken == written || TextMetrics::graphemeCount(spoken) < 2 || TextMetrics::graphemeCount(written) < 2
        || isKnownCorrection(spoken, written))
        return;

    // Saving and refreshing below can run connected slots; while the flag is set, a nested call
    // returns early instead of changing the candidates in the middle of this update.
    m_isBusy = true;
    const QDateTime now = m_clock.now();
    // Compared in lower case on both sides because records loaded from storage keep whatever case
    // they were stored with.
    auto existing = std::find_if(m_candidates.begin(), m_candidates.end(),
        [&](const CorrectionCandidate& c) { return c.spoken.toLower() == spoken && c.written.toLower() == written; });
    if (existing != m_candidates.end()) {
        existing->count += 1;
        existing->lastSeen = now;
    } else {
        m_candidates.append({ QUuid::createUuid(), spoken, written, 1, now });
    }
    saveCandidates();
    refreshSuggestions();
    m_isBusy = false;
}

void EditCorrectionLearner::acceptSuggestion(const CorrectionCandidate& candidate)
{
    // A second accept of the same suggestion (a double click, a stale menu) must not add the
    // spelling and count it again.
    const bool pending = std::any_of(m_candidates.cbegin(), m_candidates.cend(),
        [&candidate](const CorrectionCandidate& c) { return c.id == candidate.id; });
    if (!pending)
        return;
    // The written form becomes the word and the spoken form its only variation. Once the
    // dictionary holds it, isKnownCorrection recognises the pair and later edits of the same kind
    // no longer count.
    m_dictionary.addCorrectSpelling(
        { QUuid::createUuid(), candidate.written, { candidate.spoken }, true, m_clock.now() });
    m_learnedTotal += 1;
    m_defaults.setInteger(learnedTotalKey, m_learnedTotal);
    emit learnedTotalChanged();
    m_candidates.removeIf([&candidate](const CorrectionCandidate& c) { return c.id == candidate.id; });
    saveCandidates();
    refreshSuggestions();
    debugPrint("Learned '%s' -> '%s' (total %lld)", qUtf8Printable(candidate.spoken), qUtf8Printable(candidate.written),
        static_cast<long long>(m_learnedTotal));
}

// Forgets the candidate along with its count, and no refusal is recorded: the same edit made again
// starts a new candidate at 1.
void EditCorrectionLearner::dismissSuggestion(const CorrectionCandidate& candidate)
{
    m_candidates.removeIf([&candidate](const CorrectionCandidate& c) { return c.id == candidate.id; });
    saveCandidates();
    refreshSuggestions();
}

// Clears the candidates and the total, in memory and in storage. Spellings already accepted stay
// in the dictionary.
void EditCorrectionLearner::resetLearning()
{
    m_candidates.clear();
    refreshSuggestions();
    m_learnedTotal = 0;
    emit learnedTotalChanged();
    m_defaults.remove(candidatesKey);
    m_defaults.remove(learnedTotalKey);
}

// Decides whether the focused text is still the inserted text with small changes, first by shared
// words, then by length.
bool EditCorrectionLearner::looksLikeEditOf(const QString& insertedText, const QString& current)
{
    const QSet<QString> inserted = lowerCasedWordSet(insertedText);
    const QSet<QString> now = lowerCasedWordSet(current);
    if (inserted.isEmpty() || now.isEmpty())
        return false;
    // Measured against the smaller set. One word changed among five distinct ones shares 4 of 5,
    // or 0.8, and passes; one changed among two shares 0.5 and fails, so with equally many
    // distinct words a replacement is noticed from three words on (2 of 3).
    const double overlap
        = double(QSet<QString>(inserted).intersect(now).size()) / double(std::min(inserted.size(), now.size()));
    if (overlap < 0.6)
        return false;
    const int trimmedLength = TextMetrics::graphemeCount(TextMetrics::trimmed(insertedText));
    const int difference = std::abs(trimmedLength - TextMetrics::graphemeCount(current));
    // Dividing by the smaller set lets a long document that contains the inserted words pass the
    // overlap, and the length rules it out. An insertion of 18 characters may differ by up to 8.
    // Below 12 characters half the length would be too tight, so a fixed limit of 5 applies.
    return trimmedLength < 12 ? difference < 6 : difference < trimmedLength / 2;
}

void EditCorrectionLearner::scheduleEditCheck(
    const QString& insertedText, double delaySeconds, const TargetWindow& target)
{
    if (insertedText.isEmpty())
        return;
    // The text and the target are captured by value, as the caller's references may be gone when
    // the delay ends.
    m_clock.callAfter(Clock::Milliseconds(delaySeconds * 1000.0), this,
        [this, insertedText, target] { checkForEdit(insertedText, target); });
}

// Takes its arguments by value so that the coroutine owns them across the co_await, after the
// callback that started it has returned.
QCoro::Task<void> EditCorrectionLearner::checkForEdit(QString insertedText, TargetWindow target)
{
    // With a window lookup set, the check goes on only if the window that received the text still
    // has the focus; an unknown target can't be confirmed and ends it. Without a lookup, the word
    // comparison below decides alone.
    if (m_focusedWindow && (!target.isKnown() || m_focusedWindow() != target.windowId))
        co_return;
    QPointer<EditCorrectionLearner> self(this);
    const std::optional<QString> current = co_await m_focusedText.readFocusedText();
    // The learner may be destroyed while the read is pending, so self is tested before its state
    // is used again.
    if (!self || !current || !looksLikeEditOf(insertedText, *current))
        co_return;
    learnFromEdit(TextMetrics::trimmed(insertedText), *current);
}
