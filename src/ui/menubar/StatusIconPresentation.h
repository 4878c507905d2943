#pragma once

#include "core/RecordingState.h"
#include "ui/menubar/MenuBarIconRenderer.h"

#include <QString>

// What the status icon shows for a dictation state: the drawing, the tooltip, the elapsed time of a
// take and whether it animates.
struct StatusIconPresentation
{
    // Live values the icon follows besides the state.
    struct Inputs
    {
        float audioLevel = 0;
        bool isDownloading = false;
        double downloadProgress = 0;
        // The loading progress of the speech engine that loads a model.
        double loadingProgress = 0;
        // Seconds of the running take.
        double recordingDuration = 0;
        double animationPhase = 0;
    };

    // A model load shows at least this much progress, so the bar is visible from the start.
    static constexpr double kMinimumLoadingProgress = 0.15;

    MenuBarIconRenderer::VisualState visualState;
    QString toolTip;
    // " 1:15" while recording, else empty. A tray shows no text beside its icon, so it stays here.
    QString title;
    bool animates = false;

    static StatusIconPresentation forState(const RecordingState& state, const Inputs& inputs);
};
