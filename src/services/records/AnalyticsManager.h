#pragma once

#include "core/SharedInstance.h"

#include <QObject>
#include <QString>

// The usage statistics: dictations, words, recording time and errors per kind and per day.
class AnalyticsManager : public QObject, public SharedInstance<AnalyticsManager>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Counts one dictation; the times are in seconds.
    virtual void recordTranscription(qint64 wordCount, double recordingDuration, double processingTime) = 0;
    // Counts one error of `errorType` ("Transcription", "VAD", ...).
    virtual void recordError(const QString& errorType) = 0;
};
