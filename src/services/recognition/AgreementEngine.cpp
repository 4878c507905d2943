/*
 * Splits successive live hypotheses into a growing list of confirmed words and a tail that may
 * still change. Each ingestion skips as many words as are already confirmed, compares the rest by
 * position with the tail kept from before, and confirms the leading words that qualify. The kept
 * tail and its run counts have equal length and start right after the last confirmed word.
 */
#include "services/recognition/AgreementEngine.h"

#include <cmath>

namespace {

// Texts equal under canonical equivalence; letter case still matters.
bool sameWordText(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace

AgreementSnapshot AgreementEngine::ingest(const QList<AgreementWord>& hypothesis)
{
    QList<AgreementWord> usable;
    usable.reserve(hypothesis.size());
    for (const AgreementWord& word : hypothesis) {
        const QString text = word.text.trimmed();
        // A confidence that is not a number is not below the floor, so the word stays.
        if (text.isEmpty() || (word.confidence && *word.confidence < lowConfidenceFloor))
            continue;
        usable << AgreementWord { text, word.confidence };
    }
    if (usable.isEmpty())
        return snapshot({});

    m_receivedWords = true;
    shouldUseBatchFallback = false;

    const qsizetype skipped = m_confirmed.size();
    if (usable.size() < skipped) {
        // Only the visible tail is emptied; the kept frontier and its run counts stay for
        // comparison with the next hypothesis.
        m_latestHypothesis.clear();
        return snapshot({});
    }

    const QList<AgreementWord> tail = usable.mid(skipped);
    QList<int> runs;
    runs.reserve(tail.size());
    for (qsizetype j = 0; j < tail.size(); ++j) {
        const bool stood = j < m_previousFrontier.size() && sameWordText(m_previousFrontier[j].text, tail[j].text);
        runs << (stood ? m_agreementRuns[j] + 1 : 1);
    }

    qsizetype confirmedNow = 0;
    // Stops at the first word that fails, so no word is confirmed ahead of an earlier one. Runs of
    // 2, 2, 1 with confidences 0.9, 0.5, 0.9 confirm only the first word. A word without a usable
    // confidence also holds back those behind it.
    while (confirmedNow < tail.size()) {
        const AgreementWord& word = tail[confirmedNow];
        if (runs[confirmedNow] < confirmationPasses || !word.confidence || std::isnan(*word.confidence)
            || *word.confidence < highConfidenceFloor)
            break;
        ++confirmedNow;
    }

    QStringList newlyConfirmed;
    for (qsizetype j = 0; j < confirmedNow; ++j)
        newlyConfirmed << tail[j].text;
    m_confirmed << newlyConfirmed;

    m_latestHypothesis = tail.mid(confirmedNow);
    m_previousFrontier = m_latestHypothesis;
    m_agreementRuns = runs.mid(confirmedNow);
    return snapshot(newlyConfirmed);
}

AgreementSnapshot AgreementEngine::snapshot(const QStringList& newlyConfirmed) const
{
    AgreementSnapshot result;
    result.confirmedWords = m_confirmed;
    for (const AgreementWord& word : m_latestHypothesis)
        result.hypothesisWords << word.text;
    result.newlyConfirmedWords = newlyConfirmed;
    return result;
}

void AgreementEngine::reset()
{
    // clear() on a Qt container drops its storage; resizing to zero keeps it for the next session.
    m_confirmed.resize(0);
    m_previousFrontier.resize(0);
    m_agreementRuns.resize(0);
    m_latestHypothesis.resize(0);
    m_receivedWords = false;
    shouldUseBatchFallback = false;
}
