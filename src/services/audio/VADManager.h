#pragma once

#include "core/AudioBuffer.h"
#include "core/Expected.h"
#include "core/SharedInstance.h"
#include "services/audio/FluidVADEngine.h"
#include "services/audio/SpeechSpan.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <optional>
#include <qcoro/qcorotask.h>

class Clock;
class UserDefaults;

// Voice-activity detection: the energy decision for every captured buffer, the summary of a whole take,
// and the speech spans of a decode window (Silero when it is chosen and ready, else energy).
//
// Threads: processAudioBuffer and what it calls run on the audio input thread; everything else on the
// main thread. The per-take state is cleared by reset() before capture starts and written only by the
// input thread while it runs; the chosen method and the fallback flag are atomics shared by both.
class VADManager : public QObject, public SharedInstance<VADManager>
{
    Q_OBJECT
public:
    enum class DetectionMethod
    {
        energyBased,
        sileroVAD
    };
    // Every method, in the order the speech settings list them.
    static QList<DetectionMethod> allDetectionMethods();
    static QString rawValue(DetectionMethod method);
    static QString displayName(DetectionMethod method);

    // Indexes the energy threshold table; a higher sensitivity needs a louder signal.
    enum class Sensitivity
    {
        low = 0,
        medium = 1,
        high = 2
    };
    // The root-mean-square amplitude (of samples in -1…1) a buffer must exceed to be speech.
    static float energyThreshold(Sensitivity sensitivity);

    // One entry per captured buffer.
    struct SpeechProbability
    {
        float probability = 0.0f;
        QDateTime timestamp;
        float rmsLevel = 0.0f;
        bool isSpeech = false;
        quint32 frameLength = 0;
    };

    struct SpeechSegment
    {
        double startTime = 0.0;
        double endTime = 0.0;
        float averageProbability = 0.0f;
        float peakProbability = 0.0f;
        float rmsLevel = 0.0f;
    };

    struct AnalysisResult
    {
        float speechPercentage = 0.0f;
        QList<SpeechSegment> speechSegments;
        double totalDuration = 0.0;
        double speechDuration = 0.0;
        double silenceDuration = 0.0;
        float averageSpeechProbability = 0.0f;
        bool hasSignificantSpeech = false;

        // A few lines for diagnostics.
        QString summary() const;
    };

    struct VADConfig
    {
        DetectionMethod method = DetectionMethod::sileroVAD;
        Sensitivity sensitivity = Sensitivity::medium;
        double minimumSpeechDuration = 0.3;
        // Carried for the settings; nothing decides on it.
        double minimumSilenceDuration = 1.5;
        // Carried for the settings; nothing decides on it.
        float speechConfidenceThreshold = 0.5f;
        // The user's voice-activity setting; the session's no-speech gate runs only when it is on.
        bool enabled = true;
    };

    // The history keeps the most recent results of a take, no more.
    static constexpr int kMaximumHistoryLength = 100;

    // Reads the configuration from `defaults` once. `sileroEngine` may be null (energy only); when the
    // method is Silero, the first 16 kHz decode window prepares it.
    VADManager(UserDefaults& defaults, FluidVADEngine* sileroEngine, Clock& clock, QObject* parent = nullptr);
    ~VADManager() override;

    // Virtual so that a session test can script the gate.
    virtual VADConfig config() const;

    // Input thread: the energy decision for one captured buffer. The Silero engine is never used here.
    SpeechProbability processAudioBuffer(const AudioBuffer& buffer);
    SpeechProbability detectSpeechByEnergy(const AudioBuffer& buffer);
    // Emits the fallback diagnostic once per method choice while Silero is chosen but not ready.
    void noteSileroFallback();

    // A take has significant speech when its speech adds up to the minimum speech duration, however long
    // the silence around it.
    virtual AnalysisResult analyzeSpeech(const QList<SpeechProbability>& probabilities, double sampleRate) const;

    // Clears the per-take state; called before capture starts.
    void reset();
    void setDetectionMethod(DetectionMethod method);

    // The spans of speech in a window of samples, in sample indices of that window. A Silero failure is
    // passed on, not retried with energy.
    QCoro::Task<Expected<QList<SpeechSpan>, FluidVADError>> detectSpeechSpans(QList<float> samples, double sampleRate);
    // The frame-by-frame energy scan (32 ms frames); spans shorter than the minimum speech duration are
    // left out.
    QList<SpeechSpan> energySpeechSpans(const QList<float>& samples, double sampleRate) const;

    // The per-take state, read on the main thread once capture has stopped.
    QList<SpeechProbability> speechHistory() const { return m_speechHistory; }
    std::optional<QDateTime> lastSpeechTimestamp() const { return m_lastSpeechTimestamp; }
    std::optional<QDateTime> silenceStartTimestamp() const { return m_silenceStartTimestamp; }

private:
    bool sileroReady() const;
    void startSileroPreparation();

    VADConfig m_config;
    UserDefaults& m_defaults;
    FluidVADEngine* m_fluidVADEngine = nullptr;
    Clock& m_clock;
    std::atomic<DetectionMethod> m_method;
    std::atomic<bool> m_didLogSileroFallback { false };
    // Main thread: a preparation was started for the current method choice.
    bool m_didStartSileroPreparation = false;
    QList<SpeechProbability> m_speechHistory;
    std::optional<QDateTime> m_lastSpeechTimestamp;
    std::optional<QDateTime> m_silenceStartTimestamp;
};
