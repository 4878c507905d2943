#pragma once

#include "core/RecordingState.h"

#include <QString>

// What the slim recording indicator shows for a session state and the take's elapsed seconds.
struct RecordingIndicatorModel
{
    bool redDot = false;
    QString statusText;
    bool showsBars = false;
    // The stop button's symbol; empty when there is no button.
    QString buttonSymbol;

    static RecordingIndicatorModel forState(const RecordingState& state, double recordingSeconds);
};
