#pragma once

#include "services/records/TranscriptionStats.h"

class UserDefaults;

// The lifetime totals of dictation against typing at 40 words per minute, each kept in the user
// defaults under its own name. Main thread only.
class DictationTotals final : public TranscriptionStats
{
    Q_OBJECT
public:
    static constexpr double kTypingWordsPerMinute = 40.0;

    explicit DictationTotals(UserDefaults& defaults, QObject* parent = nullptr);

    double totalSpeakingTime() const override { return m_totalSpeakingTime; }
    double estimatedTypingTime() const { return m_estimatedTypingTime; }
    double timeSaved() const override { return m_timeSaved; }
    qint64 wordsTranscribed() const { return m_wordsTranscribed; }
    qint64 sessionsCompleted() const { return m_sessionsCompleted; }
    double averageWordsPerMinute() const override { return m_averageWordsPerMinute; }
    double averageWordsPerSession() const { return m_averageWordsPerSession; }

    // Takes the stored values as they are; nothing is recomputed.
    void loadStats() override;
    void saveStats();
    void recordSession(qint64 wordCount, double duration) override;

private:
    UserDefaults& m_defaults;
    double m_totalSpeakingTime = 0.0;
    double m_estimatedTypingTime = 0.0;
    double m_timeSaved = 0.0;
    qint64 m_wordsTranscribed = 0;
    qint64 m_sessionsCompleted = 0;
    double m_averageWordsPerMinute = 0.0;
    double m_averageWordsPerSession = 0.0;
};
