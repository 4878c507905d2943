/*
 * Supplies the defaults for a route with nothing to prepare, preload, stream or cancel: recording
 * begins within the call itself, and the stopped take goes through the voice-activity check.
 */
#include "app/dictation/RecognitionRoute.h"

#include "app/dictation/DictationTake.h"

void RecognitionRoute::prepareAndBegin(const AIModel&, TakeStart& start)
{
    start.beginRecording();
}

void RecognitionRoute::preload(const AIModel&) { }

void RecognitionRoute::willStartCapture(DictationTake&, const AIModel&) { }

bool RecognitionRoute::startLive(DictationTake&, AudioManager&)
{
    // No live engine means none that could fail at once.
    return true;
}

bool RecognitionRoute::checksSpeech(const DictationTake&) const
{
    return true;
}

void RecognitionRoute::cancel(DictationTake&) { }

QString RecognitionRoute::engineUnavailableMessage(const AIModel& model)
{
    return model.name
        + QStringLiteral(" is not available in this build yet. Choose System Speech in AI Models settings.");
}
