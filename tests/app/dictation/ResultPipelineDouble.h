#pragma once

#include "core/WhisperTranscriptionResult.h"

#include <QList>
#include <QString>
#include <QStringList>

// TEST DOUBLE. The result pipeline's two entry points are built on another branch; until it lands,
// these tests link a stand-in that only records what the stop path handed over.
namespace ResultPipelineDouble {
struct Delivery
{
    QString handler; // "handleWhisperResult" or "handleAppleSpeechResult"
    bool succeeded = false;
    QString text; // output text, or the error's description
    WhisperTranscriptionResult result;
};

extern QList<Delivery> deliveries;
// Also noted here, so a test sees the delivery among the services' calls.
extern QStringList* log;
void reset(QStringList* sharedLog);
} // namespace ResultPipelineDouble
