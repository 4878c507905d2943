/*
 * Replaces the text cleanup, learning, auto-send and screen context services with predictable ones
 * that record their calls. Text steps leave visible traces: "hi" passed through the matcher and
 * then the spellings returns as "hi[phonetic][spellings]". The matcher writes into the record of
 * the dictionary that owns it, so the order of their steps can be read from one list, while the
 * other services each keep their own. Values a test sets are returned as they stand, and setters
 * that emit do so after storing.
 */
#pragma once

#include "services/text/AutoSendService.h"
#include "services/text/CorrectionLearner.h"
#include "services/text/DictionaryManager.h"
#include "services/text/FillerWordManager.h"
#include "services/text/ScreenContextManager.h"
#include "support/fakes/CallRecorder.h"

#include <QHash>

// Each cleaning step marks the text it was given so a test sees which steps ran, in which order.
class FakePhoneticMatcher : public PhoneticVocabularyMatcher
{
public:
    // Reported by terms() only; apply() marks the text whatever is listed here.
    QStringList matcherTerms;
    const CallRecorder* recorder = nullptr;

    QStringList terms() const override { return matcherTerms; }
    QString apply(const QString& text) const override
    {
        // A matcher made outside FakeDictionaryManager has no recorder unless given one, and then
        // works unrecorded.
        if (recorder)
            recorder->record(QStringLiteral("PhoneticVocabularyMatcher.apply(%1)").arg(text));
        return text + QStringLiteral("[phonetic]");
    }
};

class FakeDictionaryManager : public DictionaryManager, public CallRecorder
{
public:
    // The matcher is a member and is destroyed before the CallRecorder base it points to, so the
    // pointer stays valid as long as `matcher` lives.
    FakeDictionaryManager() { matcher.recorder = this; }

    bool matchingEnabled = false;
    FakePhoneticMatcher matcher;
    QList<CorrectSpelling> spellings;

    QString applyCorrectSpellings(const QString& text) const override
    {
        record(QStringLiteral("DictionaryManager.applyCorrectSpellings(%1)").arg(text));
        return text + QStringLiteral("[spellings]");
    }
    QString applyWordReplacements(const QString& text) const override
    {
        record(QStringLiteral("DictionaryManager.applyWordReplacements(%1)").arg(text));
        return text + QStringLiteral("[replacements]");
    }
    bool phoneticMatchingEnabled() const override { return matchingEnabled; }
    void setPhoneticMatchingEnabled(bool enabled) override
    {
        matchingEnabled = enabled;
        // Emitted even when the value is unchanged.
        emit phoneticMatchingEnabledChanged();
    }
    const PhoneticVocabularyMatcher& phoneticMatcher() const override { return matcher; }
    QList<CorrectSpelling> correctSpellings() const override { return spellings; }
};

class FakeFillerWordManager : public FillerWordManager, public CallRecorder
{
public:
    // Words dropped by removeFillers (whole words between spaces).
    QStringList fillers { QStringLiteral("um"), QStringLiteral("uh") };
    // Kept apart from `fillers`, the only list removeFillers() consults.
    QStringList custom;

    QStringList customFillers() const override { return custom; }
    bool addCustomFiller(const QString& word) override
    {
        const QString key = word.trimmed().toLower();
        // The trimmed, lower-case form is what gets compared and stored: " Like " becomes "like",
        // and adding "LIKE" afterwards returns false. Blank and built-in words are refused too.
        if (key.isEmpty() || builtInFillers().contains(key) || custom.contains(key))
            return false;
        custom << key;
        return true;
    }
    bool removeCustomFiller(const QString& word) override { return custom.removeAll(word.trimmed().toLower()) > 0; }

    QString removeFillers(const QString& text) const override
    {
        record(QStringLiteral("FillerWordManager.removeFillers(%1)").arg(text));
        QStringList kept;
        // "Um so uh yes" becomes "so yes", but "um," stays because the comma is part of the piece
        // compared. Empty pieces are kept as well, so double spaces survive the join.
        for (const QString& word : text.split(QLatin1Char(' ')))
            if (!fillers.contains(word.toLower()))
                kept << word;
        return kept.join(QLatin1Char(' '));
    }
    QString cleanupPunctuation(const QString& text) const override
    {
        record(QStringLiteral("FillerWordManager.cleanupPunctuation(%1)").arg(text));
        // Unchanged on purpose: the record alone shows that the step ran.
        return text;
    }
    QString capitalizeSentences(const QString& text) const override
    {
        record(QStringLiteral("FillerWordManager.capitalizeSentences(%1)").arg(text));
        if (text.isEmpty())
            return text;
        // Only the first character is raised, so "hi. you" becomes "Hi. you".
        return text.left(1).toUpper() + text.mid(1);
    }
};

// Learns nothing from edits: suggestions and the total come from the test through the setters, and
// a scheduled check is only recorded, with no timer started.
class FakeCorrectionLearner : public CorrectionLearner, public CallRecorder
{
public:
    QList<TargetWindow> targets;

    void scheduleEditCheck(const QString& insertedText, double delaySeconds, const TargetWindow& target) override
    {
        record(QStringLiteral("CorrectionLearner.scheduleEditCheck(%1, %2)").arg(insertedText).arg(delaySeconds));
        targets << target;
    }

    QList<CorrectionCandidate> suggestions() const override { return m_suggestions; }
    void setSuggestions(const QList<CorrectionCandidate>& suggestions)
    {
        m_suggestions = suggestions;
        emit suggestionsChanged();
    }
    // Both stop offering the pair, as the learner does.
    void acceptSuggestion(const CorrectionCandidate& candidate) override
    {
        record(QStringLiteral("CorrectionLearner.acceptSuggestion(%1 → %2)").arg(candidate.spoken, candidate.written));
        drop(candidate);
    }
    void dismissSuggestion(const CorrectionCandidate& candidate) override
    {
        record(QStringLiteral("CorrectionLearner.dismissSuggestion(%1 → %2)").arg(candidate.spoken, candidate.written));
        drop(candidate);
    }
    void resetLearning() override
    {
        record(QStringLiteral("CorrectionLearner.resetLearning"));
        // Both setters emit whatever the earlier values were, so a reset signals each change once
        // even when there was nothing to clear.
        setSuggestions({});
        setLearnedTotal(0);
    }
    qint64 learnedTotal() const override { return m_learnedTotal; }
    void setLearnedTotal(qint64 total)
    {
        m_learnedTotal = total;
        emit learnedTotalChanged();
    }

private:
    void drop(const CorrectionCandidate& candidate)
    {
        // Candidates are matched by id alone, so differing texts do not matter. An unknown id
        // removes nothing and emits nothing.
        if (m_suggestions.removeIf([&candidate](const CorrectionCandidate& c) { return c.id == candidate.id; }) > 0)
            emit suggestionsChanged();
    }

    QList<CorrectionCandidate> m_suggestions;
    qint64 m_learnedTotal = 0;
};

class FakeAutoSendService : public AutoSendService, public CallRecorder
{
public:
    // One window for each scheduleSend() call, in call order.
    QList<TargetWindow> targets;

    void scheduleSend(bool useShiftReturn, double delaySeconds, const TargetWindow& target) override
    {
        targets << target;
        // No key is pressed and no delay is waited out; a plain send after half a second reads
        // scheduleSend(plain, 0.5).
        record(QStringLiteral("AutoSendService.scheduleSend(%1, %2)")
                   .arg(useShiftReturn ? "shift" : "plain")
                   .arg(delaySeconds));
    }
};

class FakeScreenContextManager : public ScreenContextManager, public CallRecorder
{
public:
    // Unset by default, so a capture yields no context until the test provides one.
    std::optional<ScreenContext> context;

    QCoro::Task<std::optional<ScreenContext>> captureContext() override
    {
        record(QStringLiteral("ScreenContextManager.captureContext"));
        // A copy: QCoro's co_return moves from a non-const lvalue, which would empty `context`.
        co_return std::optional<ScreenContext>(context);
    }
};
