#pragma once

#include "core/RecordingState.h"

#include <QObject>
#include <QString>

// What the session coordinator shows: the status icon, the recording overlays and the recording
// alert. The ui implements it and the composition root registers it with the coordinator, which
// holds it weakly; while none is registered the coordinator shows nothing.
class SessionPresenter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Redraws the status icon and its tooltip for `state`.
    virtual void updateIcon(const RecordingState& state) = 0;
    // Places and fades in the mini recorder panel on the screen kept for this dictation.
    virtual void showMiniRecorder() = 0;
    // Re-centres the slim recording indicator on the screen kept for this dictation and shows it.
    virtual void showRecordingIndicator() = 0;
    // Hides both overlays, whichever is shown, and forgets the screen kept for this dictation so
    // that the next one picks the screen under the pointer again.
    virtual void hideRecordingOverlays() = 0;
    // A modal warning titled "Recording Error" with `message` as its text and one "OK" button.
    virtual void showRecordingErrorAlert(const QString& message) = 0;
};
