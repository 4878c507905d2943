#pragma once

#include "core/SharedInstance.h"
#include "services/text/TargetWindow.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

// One observed single-word correction: the dictated word and the one the user put in its place.
struct CorrectionCandidate
{
    QUuid id;
    QString spoken;
    QString written;
    qint64 count = 1;
    QDateTime lastSeen;

    bool operator==(const CorrectionCandidate&) const = default;
};

// Learns the user's corrections from edits made to inserted text, and offers the ones seen often.
class CorrectionLearner : public QObject, public SharedInstance<CorrectionLearner>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // After `delaySeconds`, compares the focused field of `target` with `insertedText`; returns at once.
    virtual void scheduleEditCheck(const QString& insertedText, double delaySeconds, const TargetWindow& target) = 0;

    // The corrections seen often enough to offer, most recently seen first.
    virtual QList<CorrectionCandidate> suggestions() const = 0;
    // Makes the suggested spelling the user's own and stops offering it.
    virtual void acceptSuggestion(const CorrectionCandidate& candidate) = 0;
    // Forgets the pair without learning it: later edits count it again from one.
    virtual void dismissSuggestion(const CorrectionCandidate& candidate) = 0;
    // Forgets every correction seen and the count of those learned.
    virtual void resetLearning() = 0;
    // How many suggestions the user has accepted.
    virtual qint64 learnedTotal() const = 0;

signals:
    void suggestionsChanged();
    void learnedTotalChanged();
};
