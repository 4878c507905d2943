#pragma once

#include "core/SharedInstance.h"

#include <QObject>
#include <QString>
#include <optional>

// Timing marks of one dictation; each returns at once and does nothing while monitoring is off.
class PerformanceMonitor : public QObject, public SharedInstance<PerformanceMonitor>
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void markRecordingStarted() = 0;
    virtual void markRecordingEnded(int bufferCount, double duration) = 0;
    virtual void markTranscriptionStarted(const QString& engine, const QString& model) = 0;
    virtual void markTranscriptionCompleted(int wordCount) = 0;
    virtual void markEnhancementStarted(const QString& engine, const QString& model) = 0;
    virtual void markEnhancementCompleted(bool fallbackUsed, const std::optional<QString>& fallbackReason) = 0;
    virtual void markTextInsertionStarted() = 0;
    virtual void markTextInsertionCompleted() = 0;
    // Closes and stores the dictation's performance record.
    virtual void finishSession() = 0;
};
