/*
 * Maps a dictation state and a snapshot of live values to the drawing, tooltip, title and
 * animation flag of the status icon, in a single switch that keeps nothing between calls.
 */
#include "ui/menubar/StatusIconPresentation.h"

#include "services/audio/AudioManager.h"

#include <algorithm>

StatusIconPresentation StatusIconPresentation::forState(const RecordingState& state, const Inputs& inputs)
{
    using VisualState = MenuBarIconRenderer::VisualState;
    StatusIconPresentation presentation;
    presentation.toolTip = QStringLiteral("Sayloren — ") + state.displayText();
    switch (state.kind()) {
    case RecordingState::Case::idle:
        // A download shows only while idle; in other states the state's own drawing wins. The flag
        // animates stays false here, so new progress appears only when the caller asks again.
        presentation.visualState
            = inputs.isDownloading ? VisualState::loading(inputs.downloadProgress) : VisualState::idle();
        break;
    case RecordingState::Case::loadingModel:
        // Progress of 0.05 is raised to 0.15, while 0.6 passes unchanged.
        presentation.visualState = VisualState::loading(std::max(kMinimumLoadingProgress, inputs.loadingProgress));
        presentation.animates = true;
        break;
    case RecordingState::Case::recording:
        presentation.visualState = VisualState::recording(inputs.audioLevel);
        presentation.title = u' ' + formatDuration(inputs.recordingDuration);
        presentation.animates = true;
        break;
    case RecordingState::Case::processing:
        presentation.visualState = VisualState::processing(inputs.animationPhase);
        presentation.animates = true;
        break;
    case RecordingState::Case::error:
        presentation.visualState = VisualState::error();
        break;
    }
    return presentation;
}
