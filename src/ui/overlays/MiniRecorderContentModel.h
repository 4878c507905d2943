#pragma once

#include "core/Clock.h"
#include "core/RecordingState.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

class AppState;
class NotificationCenter;

// What the mini recorder's card shows: the live transcript of the take (committed text and the
// pending tail), how tall the panel should be for it, the elapsed time and the record button's face.
// The texts outlive a hidden panel and are cleared a while after the session returns to idle.
class MiniRecorderContentModel : public QObject
{
    Q_OBJECT
public:
    // Beyond this the transcript scrolls.
    static constexpr double kTranscriptMaxHeight = 200;
    // The controls row, and so the panel's least height.
    static constexpr double kControlsBarHeight = 52;
    // The card's margin inside the panel, on every side.
    static constexpr double kCardMargin = 4;
    static constexpr Clock::Milliseconds kClearAfterIdleMs = 3000;

    // Why the texts changed: news from the take, or the quiet clearing a while after it ended,
    // which the view lets fade rather than vanish.
    enum class TextChange
    {
        update,
        clearedAfterIdle
    };

    // The record button's symbol over its circle: a red circle while recording, green otherwise.
    struct RecordButton
    {
        enum class Face
        {
            microphone,
            stop,
            spinner
        };
        Face face = Face::microphone;
        bool red = false;
        // The symbol's name, empty for the spinner.
        QString symbol() const;
    };

    MiniRecorderContentModel(
        AppState& appState, NotificationCenter& notifications, Clock& clock, QObject* parent = nullptr);

    const QString& liveText() const { return m_liveText; }
    const QString& pendingText() const { return m_pendingText; }
    bool hasTranscript() const { return !m_liveText.isEmpty() || !m_pendingText.isEmpty(); }
    bool showsPendingText() const { return !m_pendingText.isEmpty(); }
    double textContentHeight() const { return m_textContentHeight; }
    // The transcript area's height: the measured block, up to the scrolling limit.
    double transcriptAreaHeight() const;

    RecordingState recordingState() const;
    bool showsElapsedTime() const;
    RecordButton recordButton() const;

    // The transcript block now measures `height` (margins included): a new measure asks the panel
    // for the transcript area plus the controls row and the card's margins.
    void reportTextHeight(double height);
    // The panel's height for the controls row alone, asked once when the content is first shown.
    static double initialHeight() { return kControlsBarHeight; }
    // The panel height that a transcript block of `textHeight` asks for.
    static double requestedHeight(double textHeight);

    // Minutes, seconds and tenths, "m:ss.t"; minutes are not wrapped into hours.
    static QString formatElapsed(double seconds);

    void handleLiveUpdate(const QVariantMap& userInfo);
    void handleTranscriptionComplete(const QVariantMap& userInfo);

signals:
    void textsChanged(MiniRecorderContentModel::TextChange change);
    void heightRequested(double height);
    void recordingStateChanged();

private:
    void followState(const RecordingState& state);
    void setTexts(const QString& live, const QString& pending, TextChange change = TextChange::update);

    AppState& m_appState;
    Clock& m_clock;
    QString m_liveText;
    QString m_pendingText;
    double m_textContentHeight = 0;
    TimerHandle m_clearTimer;
};
