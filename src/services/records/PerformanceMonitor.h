#pragma once

#include "core/SharedInstance.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

// Timing marks of one dictation; each returns at once and does nothing while monitoring is off.
class PerformanceMonitor : public QObject, public SharedInstance<PerformanceMonitor>
{
    Q_OBJECT
public:
    // The stage timings of one dictation; times in seconds.
    struct TranscriptionMetrics
    {
        std::optional<QDateTime> recordingStartTime;
        std::optional<QDateTime> recordingEndTime;
        double recordingDuration = 0.0;
        std::optional<QDateTime> audioConversionStartTime;
        std::optional<QDateTime> audioConversionEndTime;
        double audioConversionTime = 0.0;
        std::optional<QDateTime> transcriptionStartTime;
        std::optional<QDateTime> transcriptionEndTime;
        double transcriptionProcessingTime = 0.0;
        std::optional<QDateTime> enhancementStartTime;
        std::optional<QDateTime> enhancementEndTime;
        double enhancementProcessingTime = 0.0;
        QString enhancementEngine;
        QString enhancementModel;
        bool fallbackUsed = false;
        std::optional<QString> fallbackReason;
        std::optional<QDateTime> textInsertionStartTime;
        std::optional<QDateTime> textInsertionEndTime;
        double textInsertionTime = 0.0;
        double totalLatency = 0.0;
        qint64 audioDataSize = 0;
        qint64 bufferCount = 0;
        qint64 wordCount = 0;
        QList<double> liveTickLatencies;
        QString engineUsed;
        QString modelUsed;

        bool operator==(const TranscriptionMetrics&) const = default;
    };

    using QObject::QObject;

    virtual void markRecordingStarted() = 0;
    virtual void markRecordingEnded(int bufferCount, double duration) = 0;
    // `dataSize`: bytes of the audio handed to conversion (0 from the audio capture).
    virtual void markAudioConversionStarted(qint64 dataSize) = 0;
    virtual void markAudioConversionCompleted() = 0;
    // Seconds from a live decoding tick's start to its result.
    virtual void recordLiveTickLatency(double latency) = 0;
    virtual void markTranscriptionStarted(const QString& engine, const QString& model) = 0;
    virtual void markTranscriptionCompleted(int wordCount) = 0;
    virtual void markEnhancementStarted(const QString& engine, const QString& model) = 0;
    virtual void markEnhancementCompleted(bool fallbackUsed, const std::optional<QString>& fallbackReason) = 0;
    virtual void markTextInsertionStarted() = 0;
    virtual void markTextInsertionCompleted() = 0;
    // Closes and stores the dictation's performance record.
    virtual void finishSession() = 0;
};
