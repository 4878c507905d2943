#pragma once

#include "core/SharedInstance.h"

#include <QObject>

// The time-saved totals of dictation against typing.
class TranscriptionStats : public QObject, public SharedInstance<TranscriptionStats>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Adds one dictation of `wordCount` words spoken over `duration` seconds.
    virtual void recordSession(qint64 wordCount, double duration) = 0;
    // Lifetime seconds of speech dictated.
    virtual double totalSpeakingTime() const = 0;
    // Lifetime seconds saved against typing; negative while dictation is slower than typing.
    virtual double timeSaved() const = 0;
    // Lifetime words per minute of speaking time; 0 before the first session.
    virtual double averageWordsPerMinute() const = 0;
    // Reads the totals again from where they are kept.
    virtual void loadStats() = 0;

signals:
    void statsChanged();
};
