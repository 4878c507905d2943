/*
 * Holds the live and pending transcript texts and works out, from the recording state and the
 * measured text height, what the recorder panel shows. Notifications bring the texts, and
 * setTexts() stores them and signals a change. A newly reported text height is answered with a
 * request for a panel height. Going idle starts a timer that clears the texts.
 */
#include "ui/overlays/MiniRecorderContentModel.h"

#include "platform/NotificationCenter.h"
#include "services/settings/AppState.h"

#include <algorithm>
#include <cmath>

namespace {

// A user-info value counts only when it really is a string: a number or a list under the same key
// is somebody else's mistake, not text to show.
std::optional<QString> stringValue(const QVariantMap& userInfo, const QString& key)
{
    const auto found = userInfo.constFind(key);
    if (found == userInfo.constEnd() || found->typeId() != QMetaType::QString)
        return std::nullopt;
    return found->toString();
}

} // namespace

QString MiniRecorderContentModel::RecordButton::symbol() const
{
    switch (face) {
    case Face::microphone:
        return QStringLiteral("mic.fill");
    case Face::stop:
        return QStringLiteral("stop.fill");
    case Face::spinner:
        break;
    }
    return {};
}

MiniRecorderContentModel::MiniRecorderContentModel(
    AppState& appState, NotificationCenter& notifications, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_appState(appState)
    , m_clock(clock)
{
    notifications.addObserver(QStringLiteral("LiveTranscriptionUpdate"), this,
        [this](const Notification& notice) { handleLiveUpdate(notice.userInfo); });
    notifications.addObserver(QStringLiteral("TranscriptionComplete"), this,
        [this](const Notification& notice) { handleTranscriptionComplete(notice.userInfo); });
    connect(&appState, &AppState::recordingStateChanged, this, &MiniRecorderContentModel::followState);
}

RecordingState MiniRecorderContentModel::recordingState() const
{
    return m_appState.recordingState();
}

double MiniRecorderContentModel::transcriptAreaHeight() const
{
    return std::min(kTranscriptMaxHeight, m_textContentHeight);
}

bool MiniRecorderContentModel::showsElapsedTime() const
{
    return recordingState().is(RecordingState::Case::recording);
}

MiniRecorderContentModel::RecordButton MiniRecorderContentModel::recordButton() const
{
    switch (recordingState().kind()) {
    case RecordingState::Case::recording:
        return { RecordButton::Face::stop, true };
    case RecordingState::Case::processing:
        return { RecordButton::Face::spinner, false };
    default:
        return { RecordButton::Face::microphone, false };
    }
}

// Text beyond kTranscriptMaxHeight adds nothing, so the request stops growing there; the controls
// bar and both margins always count.
double MiniRecorderContentModel::requestedHeight(double textHeight)
{
    return std::min(kTranscriptMaxHeight, textHeight) + kControlsBarHeight + 2 * kCardMargin;
}

void MiniRecorderContentModel::reportTextHeight(double height)
{
    // A repeated height asks for nothing, so measuring the same text again causes no new resize.
    if (height == m_textContentHeight)
        return;
    m_textContentHeight = height;
    emit heightRequested(requestedHeight(height));
}

QString MiniRecorderContentModel::formatElapsed(double seconds)
{
    // Casting a double too large for long long is undefined, and NaN has no time to show, so such
    // input reads 0:00.0.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e12)
        seconds = 0;
    const double whole = std::floor(seconds);
    const auto total = static_cast<long long>(whole);
    // Tenths are cut off, not rounded: 75.48 becomes 1:15.4.
    const auto tenths = static_cast<int>((seconds - whole) * 10);
    return QString::asprintf("%lld:%02lld.%d", total / 60, total % 60, std::min(tenths, 9));
}

void MiniRecorderContentModel::handleLiveUpdate(const QVariantMap& userInfo)
{
    const std::optional<QString> live = stringValue(userInfo, QStringLiteral("text"));
    const std::optional<QString> pending = stringValue(userInfo, QStringLiteral("pending"));
    // A missing key keeps its current text, while an empty string replaces it.
    setTexts(live.value_or(m_liveText), pending.value_or(m_pendingText));
}

void MiniRecorderContentModel::handleTranscriptionComplete(const QVariantMap& userInfo)
{
    // The final text also drops the pending one; a notice without a text string changes nothing.
    if (const std::optional<QString> text = stringValue(userInfo, QStringLiteral("text")))
        setTexts(*text, QString());
}

void MiniRecorderContentModel::followState(const RecordingState& state)
{
    emit recordingStateChanged();
    if (!state.is(RecordingState::Case::idle))
        return;
    // A second idle report restarts the wait instead of leaving two timers.
    m_clearTimer.cancel();
    m_clearTimer = m_clock.callAfter(kClearAfterIdleMs, this, [this] {
        // Leaving idle does not cancel the timer, so the state is checked again; otherwise the
        // text of a new take could be cleared.
        if (recordingState().is(RecordingState::Case::idle))
            setTexts(QString(), QString(), TextChange::clearedAfterIdle);
    });
}

void MiniRecorderContentModel::setTexts(const QString& live, const QString& pending, TextChange change)
{
    if (live == m_liveText && pending == m_pendingText)
        return;
    m_liveText = live;
    m_pendingText = pending;
    // An absent transcript block measures nothing; its next appearance is measured afresh.
    if (!hasTranscript())
        m_textContentHeight = 0;
    // Sent last, so a slot already sees the new texts and the reset height.
    emit textsChanged(change);
}
