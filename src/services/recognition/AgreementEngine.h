#pragma once

#include "core/WhisperTranscriptionResult.h"

#include <QList>
#include <QString>
#include <QStringList>

// What one live hypothesis left confirmed and unconfirmed.
struct AgreementSnapshot
{
    // Every word confirmed since the last reset.
    QStringList confirmedWords;
    // The unconfirmed tail of the latest hypothesis.
    QStringList hypothesisWords;
    // The words this ingestion confirmed.
    QStringList newlyConfirmedWords;

    bool operator==(const AgreementSnapshot&) const = default;
};

// Decides which words of successive live hypotheses are stable enough to be final: a word is
// confirmed once it stood at the same position in two successive hypotheses with enough confidence.
// Confirmation only ever extends the confirmed prefix. Bound to the main thread.
class AgreementEngine
{
public:
    const int confirmationPasses = 2;
    const float lowConfidenceFloor = 0.15f;
    const float highConfidenceFloor = 0.6f;

    // Each hypothesis is expected to repeat the confirmed words at its start; those leading words are
    // skipped, not compared.
    AgreementSnapshot ingest(const QList<AgreementWord>& hypothesis);
    AgreementSnapshot snapshot(const QStringList& newlyConfirmed) const;
    void reset();

    const QStringList& confirmed() const { return m_confirmed; }
    // A hypothesis with at least one usable word arrived since the last reset.
    bool receivedWords() const { return m_receivedWords; }
    // Set by the engine's user at the end of a session; cleared by every ingestion with usable words.
    bool shouldUseBatchFallback = false;

private:
    QStringList m_confirmed;
    // The unconfirmed tail of the last compared hypothesis, and for each of its positions in how many
    // successive hypotheses that word stood there.
    QList<AgreementWord> m_previousFrontier;
    QList<int> m_agreementRuns;
    QList<AgreementWord> m_latestHypothesis;
    bool m_receivedWords = false;
};
