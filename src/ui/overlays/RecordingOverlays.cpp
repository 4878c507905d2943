/*
 * Makes the two overlay windows on demand and passes show and hide on to them. Every such call
 * goes through makeWindows(), which succeeds at once when the windows exist and otherwise needs a
 * permitted platform and a capture to follow. Both windows share that capture, the app state and
 * the display lock, and their buttons end in the one toggleDictation callback.
 */
#include "ui/overlays/RecordingOverlays.h"

#include "platform/SystemLog.h"
#include "services/audio/AudioManager.h"
#include "ui/overlays/MiniRecorderContentModel.h"
#include "ui/overlays/MiniRecorderWindow.h"
#include "ui/overlays/RecorderScreenResolver.h"
#include "ui/overlays/RecordingIndicatorWindow.h"

#include <QGuiApplication>
#include <utility>

RecordingOverlays::RecordingOverlays(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{ }

RecordingOverlays::~RecordingOverlays() = default;

bool RecordingOverlays::allowsOverlays(const QString& platformName)
{
    // A prefix test, so a platform name such as "wayland-egl" is refused too.
    if (!platformName.startsWith(u"wayland"))
        return true;
    static bool said = false;
    // The exchange returns the old value while setting the new one, so the warning is logged on
    // the first refusal only.
    if (!std::exchange(said, true)) {
        qCWarning(desktopLog) << "No recording overlays on a native Wayland session: a Wayland window cannot stay "
                                 "above other windows without taking the focus. The status icon shows the recording; "
                                 "with XWayland (DISPLAY set) Sayloren starts on X11 and shows them.";
    }
    return false;
}

bool RecordingOverlays::makeWindows()
{
    // This pointer stands for both windows, since they are made together and dropped together.
    if (m_miniRecorder)
        return true;
    if (!allowsOverlays(QGuiApplication::platformName()))
        return false;
    // The flag is tested first, so the lookup is not called again once the capture is gone.
    AudioManager* audio = m_captureGone || !m_deps.audio ? nullptr : m_deps.audio();
    if (!audio) {
        debugPrint("The recording overlays wait for the audio capture");
        return false;
    }
    // Owned as a child of this object, so it outlives the panel that refers to it: the window
    // members are destroyed before QObject deletes the children.
    m_contentModel = new MiniRecorderContentModel(m_deps.appState, m_deps.notifications, m_deps.clock, this);
    m_miniRecorder = std::make_unique<MiniRecorderWindow>(MiniRecorderWindow::Dependencies {
        *m_contentModel, *audio, m_deps.appState, m_deps.clock, m_deps.screenLock, m_deps.fades });
    m_indicator = std::make_unique<RecordingIndicatorWindow>(
        RecordingIndicatorWindow::Dependencies { *audio, m_deps.appState, m_deps.screenLock });
    // The windows follow the capture; when it goes (the program closing), they go with it.
    connect(audio, &QObject::destroyed, this, [this] {
        m_captureGone = true;
        m_indicator.reset();
        m_miniRecorder.reset();
    });
    const auto toggle = [this] {
        if (m_deps.toggleDictation)
            m_deps.toggleDictation();
    };
    connect(m_miniRecorder.get(), &MiniRecorderWindow::recordButtonClicked, this, toggle);
    connect(m_indicator.get(), &RecordingIndicatorWindow::stopButtonClicked, this, toggle);
    return true;
}

void RecordingOverlays::showMiniRecorder()
{
    if (makeWindows())
        m_miniRecorder->show();
}

void RecordingOverlays::showRecordingIndicator()
{
    if (makeWindows())
        m_indicator->show();
}

void RecordingOverlays::hideRecordingOverlays()
{
    // Comes before the early return, so the lock is dropped even when no windows can be made.
    m_deps.screenLock.release();
    if (!makeWindows())
        return;
    m_indicator->QWidget::hide();
    m_miniRecorder->hide();
}
