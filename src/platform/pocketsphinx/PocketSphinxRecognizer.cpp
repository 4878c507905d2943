#include "platform/pocketsphinx/PocketSphinxRecognizer.h"

#include "platform/SerialQueue.h"
#include "platform/pocketsphinx/PocketSphinxLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <sndfile.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <vector>

namespace {

constexpr std::size_t kSamplesBetweenHypotheses = 3200; // 0.2 s at 16 kHz
// How much of a take's first sound sets the decoder's cepstral mean (2 s at 16 kHz). The decoder
// subtracts a running mean that starts from the model's default and moves only seconds into an
// utterance, so the first take after a start was decoded with a mean far from the voice and misheard.
// Shorter openings swayed with a pause before the first word; a live opening is decoded twice (first
// with the mean left by the take before, for live text at once), so it is no longer than that.
constexpr std::size_t kOpeningSamples = 32000;
// Frames quieter than the opening's loudest by more than this (in the model's cepstral energy, about
// 30 dB) are left out of its mean: a pause before the first word would otherwise weigh in by its length.
constexpr mfcc_t kQuietFrameMargin = 35;
// The share of the opening's frames at or below the loudness taken as its loudest speech: the few
// above it are clicks and bumps (a key press lasts one or two of its two hundred frames).
constexpr std::size_t kLoudSpeechPercentile = 95;
constexpr std::size_t kFileChunkFrames = 8192;
// Below this no sound card or recording carries speech; a header claiming less would make the
// resampler multiply the audio many thousandfold.
constexpr double kLowestSampleRate = 1000.0;

struct RecognitionState
{
    quint64 id = 0;
    std::atomic<bool> cancelled { false };
    // Main thread only.
    SystemSpeechRecognizer::ResultHandler handler;
    bool finished = false;
    // Lane thread only.
    bool failed = false;
    std::size_t samplesSinceHypothesis = 0;
    QString lastHypothesis;
    // The take's first sound, until the decoder's cepstral mean has been set from it.
    std::vector<std::int16_t> opening;
    bool primed = false;
};

quint64 nextRecognitionId()
{
    static std::atomic<quint64> counter { 0 };
    return ++counter;
}

// Hands a result to the main thread, where a cancelled or finished recognition drops it.
void deliverResult(const std::shared_ptr<RecognitionState>& state, Expected<SystemSpeechRecognizer::Result> result)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [state, result = std::move(result)] {
            if (state->cancelled.load() || state->finished)
                return;
            if (!result.hasValue() || result->isFinal)
                state->finished = true;
            if (state->handler)
                state->handler(result);
        },
        Qt::QueuedConnection);
}

SystemSpeechRecognizer::Result speechResult(const QString& text, bool isFinal)
{
    return SystemSpeechRecognizer::Result { text, isFinal };
}

} // namespace

// The recognitions begun here and not yet dropped, so that a recognizer that goes away takes its
// results with it: a handler often belongs to whoever owned the recognizer.
struct PocketSphinxRecognizer::Recognitions
{
    std::vector<std::weak_ptr<RecognitionState>> states;

    void add(const std::shared_ptr<RecognitionState>& state)
    {
        std::erase_if(states, [](const std::weak_ptr<RecognitionState>& s) { return s.expired(); });
        states.push_back(state);
    }
    void cancelAll()
    {
        for (const std::weak_ptr<RecognitionState>& weak : states) {
            if (const std::shared_ptr<RecognitionState> state = weak.lock())
                state->cancelled = true;
        }
    }
};

struct PocketSphinxRecognizer::Lane
{
    QString modelDirectory;
    std::unique_ptr<SerialQueue> queue;
    // Lane thread only.
    std::shared_ptr<const PocketSphinxLibrary> library;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    // A front end of the decoder's settings of its own, which measures an opening without disturbing
    // the decoder's.
    fe_t* openingFrontEnd = nullptr;
    bool loadFailed = false;
    QString loadError;
    quint64 utteranceOwner = 0;

    Lane(QString directory, const QString& name)
        : modelDirectory(std::move(directory))
        , queue(std::make_unique<SerialQueue>(name))
    { }
    ~Lane()
    {
        queue.reset(); // no job runs past this point
        if (openingFrontEnd)
            library->api().feFree(openingFrontEnd);
        if (decoder)
            library->api().free(decoder);
        if (config)
            library->api().cmdLnFreeR(config);
    }

    bool ensureDecoder()
    {
        if (decoder)
            return true;
        if (loadFailed)
            return false;
        // Opened by the first decode, not at start-up.
        const Expected<std::shared_ptr<const PocketSphinxLibrary>> opened = PocketSphinxLibrary::shared();
        if (!opened) {
            loadFailed = true;
            loadError = opened.error().message;
            return false;
        }
        library = *opened;
        const pocketsphinx::Api& api = library->api();
        // The library's log is one stream for the whole process: silenced once here, and never given a
        // log file, whose opening closes the stream another lane may be writing at that moment.
        static std::once_flag logSilenced;
        std::call_once(logSilenced, [&api] { api.errSetLogfp(nullptr); });
        const QByteArray hmm = QDir(modelDirectory).filePath(QStringLiteral("en-us")).toLocal8Bit();
        const QByteArray lm = QDir(modelDirectory).filePath(QStringLiteral("en-us.lm.bin")).toLocal8Bit();
        const QByteArray dict = QDir(modelDirectory).filePath(QStringLiteral("cmudict-en-us.dict")).toLocal8Bit();
        config = api.cmdLnInit(nullptr, api.args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
            dict.constData(), nullptr);
        if (config)
            decoder = api.init(config);
        if (decoder)
            openingFrontEnd = api.feInitAutoR(api.getConfig(decoder));
        if (decoder && !openingFrontEnd) {
            api.free(decoder);
            decoder = nullptr;
        }
        loadFailed = decoder == nullptr;
        return decoder != nullptr;
    }

    // Makes `id` the utterance being decoded, ending an abandoned one of another recognition.
    void beginUtterance(quint64 id)
    {
        if (utteranceOwner == id)
            return;
        if (utteranceOwner != 0)
            library->api().endUtt(decoder);
        library->api().startUtt(decoder);
        utteranceOwner = id;
    }

    QString endUtterance(quint64 id)
    {
        if (utteranceOwner != id)
            return {};
        library->api().endUtt(decoder);
        utteranceOwner = 0;
        return hypothesis();
    }

    void processRaw(const std::vector<std::int16_t>& samples)
    {
        library->api().processRaw(decoder, samples.data(), samples.size(), FALSE, FALSE);
    }

    // The cepstral mean of `samples` as the decoder's front end would see them from the start of a
    // stream; empty when they hold no frame the decoder would count.
    std::vector<mfcc_t> cepstralMean(const std::vector<std::int16_t>& samples)
    {
        const pocketsphinx::Api& api = library->api();
        const int width = api.feGetOutputSize(openingFrontEnd);
        api.feStartStream(openingFrontEnd);
        api.feStartUtt(openingFrontEnd);
        const int16* next = samples.data();
        std::size_t left = samples.size();
        int32 capacity = 0;
        int32 firstFrame = 0;
        api.feProcessFrames(openingFrontEnd, &next, &left, nullptr, &capacity, &firstFrame);
        std::vector<mfcc_t> cepstra(std::size_t(std::max(capacity, 0)) * std::size_t(width));
        std::vector<mfcc_t*> rows(std::size_t(std::max(capacity, 0)));
        for (std::size_t row = 0; row < rows.size(); ++row)
            rows[row] = cepstra.data() + row * std::size_t(width);
        int32 frames = 0;
        while (left > 0 && frames < capacity) {
            int32 made = capacity - frames;
            if (api.feProcessFrames(openingFrontEnd, &next, &left, rows.data() + frames, &made, &firstFrame) < 0
                || made <= 0)
                break;
            frames += made;
        }
        // The decoder's running mean passes over frames of negative energy; so does this one. The
        // loudness the quiet frames are measured against is that of the loudest speech, not of the
        // single loudest frame: a click of the key or the microphone in the opening would otherwise
        // leave only its own frames in the mean, and the words after it would go unheard.
        std::vector<mfcc_t> energies;
        energies.reserve(std::size_t(std::max(frames, 0)));
        for (int32 frame = 0; frame < frames; ++frame)
            energies.push_back(rows[frame][0]);
        mfcc_t loudest = 0;
        if (!energies.empty()) {
            const auto at = energies.begin() + std::ptrdiff_t((energies.size() - 1) * kLoudSpeechPercentile / 100);
            std::nth_element(energies.begin(), at, energies.end());
            loudest = std::max(loudest, *at);
        }
        std::vector<double> sum(std::size_t(width), 0.0);
        int counted = 0;
        for (int32 frame = 0; frame < frames; ++frame) {
            if (rows[frame][0] < 0 || rows[frame][0] < loudest - kQuietFrameMargin)
                continue;
            for (int i = 0; i < width; ++i)
                sum[std::size_t(i)] += rows[frame][i];
            ++counted;
        }
        if (counted == 0)
            return {};
        std::vector<mfcc_t> mean(sum.size());
        for (std::size_t i = 0; i < mean.size(); ++i)
            mean[i] = mfcc_t(sum[i] / counted);
        return mean;
    }

    // Starts utterance `id` afresh as a stream of its own, with the cepstral mean of `opening` (its own
    // first sound), and decodes `opening`. What the utterance heard before is dropped, and nothing of
    // the takes before it remains: the same take gives the same words first thing after a start as
    // later.
    void beginPrimedUtterance(quint64 id, const std::vector<std::int16_t>& opening)
    {
        const pocketsphinx::Api& api = library->api();
        if (utteranceOwner != 0)
            api.endUtt(decoder);
        utteranceOwner = 0;
        // The noise level the front end tracks starts again from this take's sound.
        api.startStream(decoder);
        if (const std::vector<mfcc_t> mean = cepstralMean(opening); !mean.empty())
            api.cmnLiveSet(api.getFeat(decoder)->cmn_struct, mean.data());
        api.startUtt(decoder);
        utteranceOwner = id;
        if (!opening.empty())
            processRaw(opening);
    }

    // Decodes `samples`, the next sound of recognition `state`: held back with the opening until there
    // is enough of it to set the mean from (and decoded meanwhile with the mean as it is), then
    // decoded as they come.
    void decodeTake(RecognitionState& state, const std::vector<std::int16_t>& samples)
    {
        if (state.primed) {
            beginUtterance(state.id);
            processRaw(samples);
            return;
        }
        state.opening.insert(state.opening.end(), samples.begin(), samples.end());
        if (state.opening.size() >= kOpeningSamples) {
            primeTake(state);
            return;
        }
        beginUtterance(state.id);
        processRaw(samples);
    }

    // Sets the mean from the opening held so far and decodes it (again); done at the latest when the
    // take ends. A take with no sound has no utterance, and its text is empty.
    void primeTake(RecognitionState& state)
    {
        if (state.primed)
            return;
        state.primed = true;
        if (!state.opening.empty())
            beginPrimedUtterance(state.id, state.opening);
        std::vector<std::int16_t>().swap(state.opening);
    }

    QString hypothesis() const
    {
        int32 score = 0;
        const char* text = library->api().getHyp(decoder, &score);
        return text ? QString::fromUtf8(text) : QString();
    }

    // Reports the model failure once per recognition; false when the decoder cannot be had.
    bool decoderFor(RecognitionState& state, const std::shared_ptr<RecognitionState>& shared)
    {
        if (state.failed)
            return false;
        if (ensureDecoder())
            return true;
        state.failed = true;
        deliverResult(shared,
            unexpected(
                Error(loadError.isEmpty() ? QStringLiteral("The System Speech model could not be loaded.") : loadError,
                    kModelUnavailable)));
        return false;
    }
};

namespace {

class PocketSphinxTask : public SystemSpeechRecognizer::LiveTask
{
public:
    PocketSphinxTask(std::shared_ptr<PocketSphinxRecognizer::Lane> lane, std::shared_ptr<RecognitionState> state,
        double sampleRate, int channelCount, bool partialResults)
        : m_lane(std::move(lane))
        , m_state(std::move(state))
        , m_channelCount(channelCount)
        , m_partialResults(partialResults)
        , m_resampler(std::make_shared<MonoResampler>(sampleRate, channelCount))
    { }

    void cancel() override { m_state->cancelled = true; }

    void appendAudio(std::vector<std::vector<std::int16_t>> channels) override
    {
        if (m_state->cancelled.load() || m_ended.load() || int(channels.size()) != m_channelCount)
            return;
        // Every channel is read for as many frames as the first holds.
        for (const std::vector<std::int16_t>& channel : channels) {
            if (channel.size() != channels.front().size())
                return;
        }
        PocketSphinxRecognizer::Lane* lane = m_lane.get();
        m_lane->queue->dispatch([lane, state = m_state, resampler = m_resampler, partial = m_partialResults,
                                    channels = std::move(channels)] {
            if (state->cancelled.load() || !lane->decoderFor(*state, state))
                return;
            const std::size_t frames = channels.front().size();
            std::vector<float> interleaved(frames * channels.size());
            for (std::size_t frame = 0; frame < frames; ++frame) {
                for (std::size_t channel = 0; channel < channels.size(); ++channel)
                    interleaved[frame * channels.size() + channel] = channels[channel][frame] / 32768.0f;
            }
            std::vector<std::int16_t> mono;
            resampler->process(interleaved.data(), frames, mono);
            if (mono.empty())
                return;
            lane->decodeTake(*state, mono);
            if (!partial)
                return;
            state->samplesSinceHypothesis += mono.size();
            if (state->samplesSinceHypothesis < kSamplesBetweenHypotheses)
                return;
            state->samplesSinceHypothesis = 0;
            const QString text = lane->hypothesis();
            if (text == state->lastHypothesis)
                return;
            state->lastHypothesis = text;
            deliverResult(state, speechResult(text, false));
        });
    }

    void endAudio() override
    {
        if (m_ended.exchange(true))
            return;
        PocketSphinxRecognizer::Lane* lane = m_lane.get();
        m_lane->queue->dispatch([lane, state = m_state] {
            if (state->cancelled.load() || !lane->decoderFor(*state, state))
                return;
            // A take shorter than its opening is decoded again whole, with its own mean: at most the
            // opening's length, so the final text stays within the engine's wait for it.
            lane->primeTake(*state);
            deliverResult(state, speechResult(lane->endUtterance(state->id), true));
        });
    }

private:
    std::shared_ptr<PocketSphinxRecognizer::Lane> m_lane;
    std::shared_ptr<RecognitionState> m_state;
    int m_channelCount;
    bool m_partialResults;
    std::atomic<bool> m_ended { false };
    std::shared_ptr<MonoResampler> m_resampler;
};

class PocketSphinxFileTask : public SystemSpeechRecognizer::Task
{
public:
    explicit PocketSphinxFileTask(std::shared_ptr<RecognitionState> state)
        : m_state(std::move(state))
    { }
    void cancel() override { m_state->cancelled = true; }

private:
    std::shared_ptr<RecognitionState> m_state;
};

void recognizeFileOnLane(
    PocketSphinxRecognizer::Lane& lane, const std::shared_ptr<RecognitionState>& state, const QString& path)
{
    if (state->cancelled.load() || !lane.decoderFor(*state, state))
        return;
    SF_INFO info {};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file || info.channels <= 0 || info.samplerate < kLowestSampleRate) {
        if (file)
            sf_close(file);
        deliverResult(state,
            unexpected(
                Error(QStringLiteral("The audio file could not be read."), SystemSpeechRecognizer::kAudioUnreadable)));
        return;
    }
    MonoResampler resampler(info.samplerate, info.channels);
    std::vector<float> block(kFileChunkFrames * std::size_t(info.channels));
    std::vector<std::int16_t> mono;
    for (;;) {
        if (state->cancelled.load()) {
            sf_close(file);
            lane.endUtterance(state->id);
            return;
        }
        const sf_count_t frames = sf_readf_float(file, block.data(), kFileChunkFrames);
        if (frames <= 0)
            break;
        mono.clear();
        resampler.process(block.data(), std::size_t(frames), mono);
        if (state->primed) {
            if (!mono.empty())
                lane.processRaw(mono);
            continue;
        }
        // A recording's opening is read whole before it is decoded, once, with its own mean.
        state->opening.insert(state->opening.end(), mono.begin(), mono.end());
        if (state->opening.size() >= kOpeningSamples)
            lane.primeTake(*state);
    }
    sf_close(file);
    // A recording shorter than an opening is primed by all of it.
    lane.primeTake(*state);
    deliverResult(state, speechResult(lane.endUtterance(state->id), true));
}

} // namespace

QString PocketSphinxRecognizer::defaultModelDirectory()
{
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

PocketSphinxRecognizer::PocketSphinxRecognizer(const QString& modelDirectory)
    : m_modelDirectory(modelDirectory)
{
    const QDir dir(modelDirectory);
    m_available = QFileInfo(dir.filePath(QStringLiteral("en-us"))).isDir()
        && QFileInfo(dir.filePath(QStringLiteral("en-us.lm.bin"))).isFile()
        && QFileInfo(dir.filePath(QStringLiteral("cmudict-en-us.dict"))).isFile();
    m_liveLane = std::make_shared<Lane>(modelDirectory, QStringLiteral("com.sayloren.systemSpeech.live"));
    m_fileLane = std::make_shared<Lane>(modelDirectory, QStringLiteral("com.sayloren.systemSpeech.file"));
    m_recognitions = std::make_unique<Recognitions>();
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    // Before the lanes stop: a decode still running ends early, and a result already on its way to the
    // main thread is dropped there instead of reaching a handler whose owner is gone.
    m_recognitions->cancelAll();
}

bool PocketSphinxRecognizer::isAvailable() const
{
    return m_available;
}

void PocketSphinxRecognizer::requestAuthorization(std::function<void(AuthorizationStatus)> handler)
{
    // Recognition runs on this computer and needs no one's consent but the user's own.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [handler = std::move(handler)] { handler(AuthorizationStatus::authorized); }, Qt::QueuedConnection);
    }
}

std::shared_ptr<SystemSpeechRecognizer::Task> PocketSphinxRecognizer::recognizeFile(
    const QString& path, ResultHandler handler)
{
    auto state = std::make_shared<RecognitionState>();
    state->id = nextRecognitionId();
    state->handler = std::move(handler);
    m_recognitions->add(state);
    Lane* lane = m_fileLane.get();
    lane->queue->dispatch([lane, state, path] { recognizeFileOnLane(*lane, state, path); });
    return std::make_shared<PocketSphinxFileTask>(state);
}

std::shared_ptr<SystemSpeechRecognizer::LiveTask> PocketSphinxRecognizer::recognizeLive(
    double sampleRate, int channelCount, bool partialResults, ResultHandler handler)
{
    if (!(sampleRate >= kLowestSampleRate) || !std::isfinite(sampleRate) || channelCount <= 0)
        return nullptr;
    auto state = std::make_shared<RecognitionState>();
    state->id = nextRecognitionId();
    state->handler = std::move(handler);
    m_recognitions->add(state);
    return std::make_shared<PocketSphinxTask>(m_liveLane, state, sampleRate, channelCount, partialResults);
}

std::unique_ptr<SystemSpeechRecognizer> SystemSpeechRecognizer::create(const QString& localeIdentifier)
{
    // Debian's model is American English.
    QString locale = localeIdentifier;
    locale.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (locale.compare(QStringLiteral("en-US"), Qt::CaseInsensitive) != 0
        && locale.compare(QStringLiteral("en"), Qt::CaseInsensitive) != 0)
        return nullptr;
    return std::make_unique<PocketSphinxRecognizer>();
}

MonoResampler::MonoResampler(double inputRate, int channelCount)
    : m_ratio(inputRate / kTargetRate)
    , m_channelCount(std::max(channelCount, 1))
{
    if (m_ratio > 1.0) {
        // Windowed-sinc low-pass below the new Nyquist frequency, so no aliasing reaches the model's bands.
        constexpr int kTapCount = 63;
        const double cutoff = 7600.0 / inputRate;
        m_taps.resize(kTapCount);
        double sum = 0.0;
        for (int i = 0; i < kTapCount; ++i) {
            const double n = i - (kTapCount - 1) / 2.0;
            const double sinc = n == 0.0 ? 2.0 * cutoff : std::sin(2.0 * M_PI * cutoff * n) / (M_PI * n);
            const double window = 0.42 - 0.5 * std::cos(2.0 * M_PI * i / (kTapCount - 1))
                + 0.08 * std::cos(4.0 * M_PI * i / (kTapCount - 1));
            m_taps[i] = float(sinc * window);
            sum += sinc * window;
        }
        for (float& tap : m_taps)
            tap = float(tap / sum);
        m_history.assign(m_taps.size() - 1, 0.0f);
    }
}

void MonoResampler::process(const float* interleaved, std::size_t frames, std::vector<std::int16_t>& out)
{
    auto toSample
        = [](double value) { return std::int16_t(std::lrint(std::clamp(value, -1.0, 32767.0 / 32768.0) * 32768.0)); };
    std::vector<float> mono(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0.0f;
        for (int channel = 0; channel < m_channelCount; ++channel)
            sum += interleaved[frame * m_channelCount + channel];
        mono[frame] = sum / float(m_channelCount);
    }
    if (m_ratio == 1.0) {
        out.reserve(out.size() + frames);
        for (float sample : mono)
            out.push_back(toSample(sample));
        return;
    }
    if (!m_taps.empty()) {
        const std::size_t order = m_history.size();
        m_history.insert(m_history.end(), mono.begin(), mono.end());
        for (std::size_t i = 0; i < frames; ++i) {
            float acc = 0.0f;
            for (std::size_t k = 0; k < m_taps.size(); ++k)
                acc += m_taps[k] * m_history[i + order - k];
            m_filtered.push_back(acc);
        }
        m_history.erase(m_history.begin(), m_history.end() - std::ptrdiff_t(order));
    } else {
        m_filtered.insert(m_filtered.end(), mono.begin(), mono.end());
    }
    while (m_position + 1.0 < double(m_filtered.size())) {
        const std::size_t index = std::size_t(m_position);
        const double fraction = m_position - double(index);
        out.push_back(toSample(m_filtered[index] * (1.0 - fraction) + m_filtered[index + 1] * fraction));
        m_position += m_ratio;
    }
    const std::size_t consumed = std::min(std::size_t(m_position), m_filtered.size());
    m_filtered.erase(m_filtered.begin(), m_filtered.begin() + std::ptrdiff_t(consumed));
    m_position -= double(consumed);
}
