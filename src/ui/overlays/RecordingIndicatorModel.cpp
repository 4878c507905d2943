/*
 * Maps a session state to the indicator's content: fields that a case leaves alone keep their
 * defaults, so the red dot and the bars belong to recording alone, and states without a case read
 * "Ready" with no button.
 */
#include "ui/overlays/RecordingIndicatorModel.h"

#include "services/audio/AudioManager.h"

RecordingIndicatorModel RecordingIndicatorModel::forState(const RecordingState& state, double recordingSeconds)
{
    RecordingIndicatorModel model;
    switch (state.kind()) {
    case RecordingState::Case::recording:
        model.redDot = true;
        model.statusText = formatDuration(recordingSeconds);
        model.showsBars = true;
        model.buttonSymbol = QStringLiteral("stop.fill");
        break;
    case RecordingState::Case::processing:
        model.statusText = QStringLiteral("Processing...");
        model.buttonSymbol = QStringLiteral("hourglass");
        break;
    default:
        model.statusText = QStringLiteral("Ready");
        break;
    }
    return model;
}
