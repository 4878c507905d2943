#pragma once

#include "core/SharedInstance.h"

#include <QDateTime>
#include <QList>
#include <QObject>

// Voice-activity detection: per-buffer speech decisions and the summary of a whole take.
class VADManager : public QObject, public SharedInstance<VADManager>
{
    Q_OBJECT
public:
    // One entry per captured buffer.
    struct SpeechProbability
    {
        float probability = 0.0f;
        QDateTime timestamp;
        float rmsLevel = 0.0f;
        bool isSpeech = false;
        quint32 frameLength = 0;
    };

    struct SpeechSegment
    {
        double startTime = 0.0;
        double endTime = 0.0;
        float averageProbability = 0.0f;
        float peakProbability = 0.0f;
        float rmsLevel = 0.0f;
    };

    struct AnalysisResult
    {
        float speechPercentage = 0.0f;
        QList<SpeechSegment> speechSegments;
        double totalDuration = 0.0;
        double speechDuration = 0.0;
        double silenceDuration = 0.0;
        float averageSpeechProbability = 0.0f;
        bool hasSignificantSpeech = false;
    };

    struct VADConfig
    {
        // The user's voice-activity setting; the session's no-speech gate runs only when it is on.
        bool enabled = true;
    };

    using QObject::QObject;

    virtual VADConfig config() const = 0;
    virtual AnalysisResult analyzeSpeech(const QList<SpeechProbability>& history, double sampleRate) const = 0;
};
