#pragma once

#include "core/SharedInstance.h"
#include "services/text/TargetWindow.h"

#include <QObject>
#include <QString>

// Learns the user's corrections from edits made to inserted text.
class CorrectionLearner : public QObject, public SharedInstance<CorrectionLearner>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // After `delaySeconds`, compares the focused field of `target` with `insertedText`; returns at once.
    virtual void scheduleEditCheck(const QString& insertedText, double delaySeconds, const TargetWindow& target) = 0;
};
