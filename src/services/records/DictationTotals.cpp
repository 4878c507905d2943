/*
 * Keeps running totals in memory, loaded from the user defaults on construction and written back
 * after each recorded session. recordSession adds to the sums, derives the saved time and the
 * averages from them, then signals the change and saves.
 */
#include "services/records/DictationTotals.h"

#include "platform/UserDefaults.h"

#include <cmath>

namespace {
// These strings are the names the values are stored under; after a change to one, the stored total
// would no longer be found.
const QString kTotalSpeakingTime = QStringLiteral("totalSpeakingTime");
const QString kEstimatedTypingTime = QStringLiteral("estimatedTypingTime");
const QString kTimeSaved = QStringLiteral("timeSaved");
const QString kWordsTranscribed = QStringLiteral("wordsTranscribed");
const QString kSessionsCompleted = QStringLiteral("sessionsCompleted");
const QString kAverageWordsPerMinute = QStringLiteral("averageWordsPerMinute");
const QString kAverageWordsPerSession = QStringLiteral("averageWordsPerSession");
} // namespace

DictationTotals::DictationTotals(UserDefaults& defaults, QObject* parent)
    : TranscriptionStats(parent)
    , m_defaults(defaults)
{
    // The signal this emits reaches nobody, as nothing can be connected yet; owners read the
    // getters after construction.
    loadStats();
}

void DictationTotals::loadStats()
{
    m_totalSpeakingTime = m_defaults.doubleValue(kTotalSpeakingTime);
    m_estimatedTypingTime = m_defaults.doubleValue(kEstimatedTypingTime);
    m_timeSaved = m_defaults.doubleValue(kTimeSaved);
    m_wordsTranscribed = m_defaults.integerValue(kWordsTranscribed);
    m_sessionsCompleted = m_defaults.integerValue(kSessionsCompleted);
    m_averageWordsPerMinute = m_defaults.doubleValue(kAverageWordsPerMinute);
    m_averageWordsPerSession = m_defaults.doubleValue(kAverageWordsPerSession);
    emit statsChanged();
}

void DictationTotals::saveStats()
{
    m_defaults.setDouble(kTotalSpeakingTime, m_totalSpeakingTime);
    m_defaults.setDouble(kEstimatedTypingTime, m_estimatedTypingTime);
    m_defaults.setDouble(kTimeSaved, m_timeSaved);
    m_defaults.setInteger(kWordsTranscribed, m_wordsTranscribed);
    m_defaults.setInteger(kSessionsCompleted, m_sessionsCompleted);
    m_defaults.setDouble(kAverageWordsPerMinute, m_averageWordsPerMinute);
    m_defaults.setDouble(kAverageWordsPerSession, m_averageWordsPerSession);
}

void DictationTotals::recordSession(qint64 wordCount, double duration)
{
    // The preferences file cannot hold NaN or infinity: it would be read back as 0 and the
    // lifetime totals lost.
    if (!std::isfinite(duration))
        duration = 0.0;
    m_totalSpeakingTime += duration;
    // In seconds, like the speaking time: 120 words at 40 per minute add 180 s. If they took 60 s
    // to speak, the saved time grows by 120 s.
    m_estimatedTypingTime += static_cast<double>(wordCount) / kTypingWordsPerMinute * 60.0;
    // Derived from both totals, and negative when speaking took longer than typing would have.
    m_timeSaved = m_estimatedTypingTime - m_totalSpeakingTime;
    m_wordsTranscribed += wordCount;
    m_sessionsCompleted += 1;
    // Without speaking time the last average stays, which avoids a division by zero.
    if (m_totalSpeakingTime > 0)
        m_averageWordsPerMinute = static_cast<double>(m_wordsTranscribed) / (m_totalSpeakingTime / 60.0);
    if (m_sessionsCompleted > 0)
        m_averageWordsPerSession = static_cast<double>(m_wordsTranscribed) / static_cast<double>(m_sessionsCompleted);
    // Listeners run before the save, so they see the new totals in the getters while the defaults
    // may still hold the old ones.
    emit statsChanged();
    saveStats();
}
