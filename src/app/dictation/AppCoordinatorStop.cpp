// Stopping a take: only a recording take stops; the stopper does the rest.

#include "app/dictation/AppCoordinator.h"
#include "app/dictation/SessionPresenter.h"
#include "platform/SystemLog.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppState.h"

#include <charconv>

void AppCoordinator::stopDictation()
{
    // The Stop intent calls here directly: outside a recording there is nothing to stop, and a stop
    // during processing would fail the take whose transcript is on its way.
    if (!m_deps.appState.recordingState().is(RecordingState::Case::recording)) {
        debugPrint("stopDictation ignored: the session is not recording");
        return;
    }
    if (!m_take) {
        debugPrint("stopDictation found a recording without a take");
        returnToIdle();
        return;
    }
    m_stopper.stop(*m_take, std::exchange(suppressNextNoSpeechNotice, false));
}
