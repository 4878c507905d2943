#pragma once

#include "core/RecordingState.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <optional>

class Clock;
class UserDefaults;

// The observable live state of the application: the dictation session's state, permission flags
// mirrored from the permissions manager, the lifetime counters and the daily-use streak.
class AppState : public QObject
{
    Q_OBJECT
public:
    static AppState& shared();

    AppState(UserDefaults& defaults, Clock& clock, QObject* parent = nullptr);

    RecordingState recordingState() const { return m_recordingState; }
    void setRecordingState(const RecordingState& state);
    std::optional<QString> recordingStatusDetail() const { return m_recordingStatusDetail; }
    void setRecordingStatusDetail(const std::optional<QString>& detail);

    bool isModelLoaded = false;
    double modelLoadingProgress = 0.0;
    bool hasMicrophonePermission = false;
    bool hasAccessibilityPermission = false;

    qint64 totalTranscriptions() const { return m_totalTranscriptions; }
    qint64 totalWordsTranscribed() const { return m_totalWordsTranscribed; }
    qint64 currentStreak() const { return m_currentStreak; }
    std::optional<QDateTime> lastUsageDate() const { return m_lastUsageDate; }
    const QList<QDateTime>& streakDates() const { return m_streakDates; }
    // The moment of the first start for this user: stored by the first state object, read by every
    // later one, so it never changes afterwards.
    QDateTime firstLaunchDate() const { return m_firstLaunchDate; }

    // Counts one finalized dictation with its word count.
    void recordTranscription(qint64 wordCount);
    void updateStreak();
    qint64 calculateStreak() const;

signals:
    void recordingStateChanged(const RecordingState& state);
    void recordingStatusDetailChanged();
    void currentStreakChanged(qint64 streak);
    void countersChanged();

private:
    UserDefaults& m_defaults;
    Clock& m_clock;
    RecordingState m_recordingState;
    std::optional<QString> m_recordingStatusDetail;
    qint64 m_totalTranscriptions = 0;
    qint64 m_totalWordsTranscribed = 0;
    qint64 m_currentStreak = 0;
    std::optional<QDateTime> m_lastUsageDate;
    QList<QDateTime> m_streakDates;
    QDateTime m_firstLaunchDate;
};
