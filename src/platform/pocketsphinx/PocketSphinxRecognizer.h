#pragma once

#include "platform/SystemSpeechRecognizer.h"

#include <memory>

// The system recognizer on PocketSphinx with Debian's en-US model. Audio is brought to 16 kHz mono
// and decoded on worker threads: one for live audio, one for files, each with its own decoder made
// on first use, so a file recognition never breaks into a live utterance.
class PocketSphinxRecognizer final : public SystemSpeechRecognizer
{
public:
    static QString defaultModelDirectory();

    // `modelDirectory` holds the acoustic model folder "en-us", "en-us.lm.bin" and "cmudict-en-us.dict".
    explicit PocketSphinxRecognizer(const QString& modelDirectory = defaultModelDirectory());
    ~PocketSphinxRecognizer() override;

    bool isAvailable() const override;
    AuthorizationStatus authorizationStatus() const override { return AuthorizationStatus::authorized; }
    void requestAuthorization(std::function<void(AuthorizationStatus)> handler) override;

    std::shared_ptr<Task> recognizeFile(const QString& path, ResultHandler handler) override;
    std::shared_ptr<LiveTask> recognizeLive(
        double sampleRate, int channelCount, bool partialResults, ResultHandler handler) override;

    struct Lane;
    struct Recognitions;

private:
    QString m_modelDirectory;
    bool m_available = false;
    std::shared_ptr<Lane> m_liveLane;
    std::shared_ptr<Lane> m_fileLane;
    std::unique_ptr<Recognitions> m_recognitions;
};

// Brings audio of any rate and channel count to 16 kHz mono, low-pass filtered first when the rate
// falls; keeps its state between blocks of one stream.
class MonoResampler
{
public:
    static constexpr double kTargetRate = 16000.0;

    MonoResampler(double inputRate, int channelCount);
    // `interleaved` holds `frames` frames; the 16-bit result is appended to `out`.
    void process(const float* interleaved, std::size_t frames, std::vector<std::int16_t>& out);

private:
    double m_ratio;
    int m_channelCount;
    std::vector<float> m_taps;
    std::vector<float> m_history; // the last input samples, for the filter
    std::vector<float> m_filtered; // filtered samples not yet consumed
    double m_position = 0.0;
};
