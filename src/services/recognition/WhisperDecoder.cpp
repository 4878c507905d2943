/*
 * Cuts samples down to their speech and runs them through a Whisper pipeline, adding a second,
 * translating pass when the settings ask for English. Callers first use speechWindows or
 * joinedSpeechSamples, then give the speech to decodeWindow together with a context shared by the
 * decodes of one recording or stream. The first decode that reports a language stores it in that
 * context, and later decodes ask for that language. The coroutines test a QPointer after each wait
 * before they touch members again.
 */
#include "services/recognition/WhisperDecoder.h"

#include "platform/SystemLog.h"
#include "services/recognition/WhisperAudio.h"
#include "services/recognition/WhisperEngine.h"
#include "services/recognition/WhisperErrors.h"
#include "services/recognition/WhisperTextRules.h"
#include "services/settings/AppSettings.h"

#include <QPointer>

namespace {
using WhisperError = WhisperEngine::WhisperError;
using WhisperErrors::asError;

// Speech windows: each span padded on both sides, and too short ones dropped.
constexpr double kSpeechPadding = 0.05;
// Each extraction below is given a single span, so there is no neighbour to join it with.
constexpr double kSpeechJoinGap = 0.0;
constexpr double kMinimumWindowSeconds = 0.5;

} // namespace

WhisperDecoder::WhisperDecoder(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{ }

// An absent result tells the caller not to decode at all. When detection is switched off, not
// provided or failing, the samples come back whole as one window, so a detector problem never
// costs speech.
QCoro::Task<std::optional<QList<QList<float>>>> WhisperDecoder::speechWindows(
    QList<float> samples, [[maybe_unused]] QString context)
{
    using Windows = QList<QList<float>>;
    if (samples.isEmpty())
        co_return std::nullopt;
    if (!m_deps.voiceActivityEnabled || !m_deps.voiceActivityEnabled() || !m_deps.detectSpeechSpans)
        co_return Windows { samples };
    QPointer<WhisperDecoder> self(this);
    const Expected<QList<SpeechSpan>, FluidVADError> spans = co_await m_deps.detectSpeechSpans(samples);
    if (!self)
        co_return std::nullopt;
    if (!spans) {
        // Logged once per decoder, since a broken detector would otherwise repeat the message on
        // every live tick.
        if (!m_didLogVADDecodeFailure) {
            m_didLogVADDecodeFailure = true;
            debugPrint("Speech detection failed before decoding (%s): %s; decoding untrimmed", qUtf8Printable(context),
                qUtf8Printable(spans.error().description()));
        }
        co_return Windows { samples };
    }
    if (spans->isEmpty())
        co_return std::nullopt;
    Windows windows;
    for (const SpeechSpan& span : *spans) {
        // An absent window means the span was too short to keep; the other spans still count.
        if (std::optional<QList<float>> window = extractSpeechSamples(
                samples, { span }, WhisperAudio::kSampleRate, kSpeechPadding, kSpeechJoinGap, kMinimumWindowSeconds))
            windows << std::move(*window);
    }
    // Spans were found but none was long enough, which callers treat like silence.
    if (windows.isEmpty())
        co_return std::nullopt;
    co_return windows;
}

QCoro::Task<std::optional<QList<float>>> WhisperDecoder::joinedSpeechSamples(QList<float> samples, QString context)
{
    const std::optional<QList<QList<float>>> windows = co_await speechWindows(std::move(samples), std::move(context));
    if (!windows)
        co_return std::nullopt;
    QList<float> joined;
    // The windows are put end to end without the pauses between them, so positions in the result
    // no longer match times in the recording.
    for (const QList<float>& window : *windows)
        joined.append(window);
    co_return joined;
}

QString WhisperDecoder::preferredLanguageCode() const
{
    // Keeps the part before the first hyphen: "en-US" becomes "en", and an empty setting stays
    // empty.
    return m_deps.settings.preferredLanguage().section(QLatin1Char('-'), 0, 0);
}

WhisperPackage::DecodingOptions WhisperDecoder::transcriptionOptions(
    const std::optional<QString>& language, bool detectLanguage, bool isFinal) const
{
    WhisperPackage::DecodingOptions options;
    options.task = WhisperPackage::DecodingTask::transcribe;
    options.language = language;
    options.detectLanguage = detectLanguage;
    options.temperatureFallbackCount = isFinal ? 5 : 0;
    options.wordTimestamps = !isFinal;
    return options;
}

WhisperPackage::DecodingOptions WhisperDecoder::translationOptions() const
{
    WhisperPackage::DecodingOptions options;
    options.task = WhisperPackage::DecodingTask::translate;
    const QString preferred = preferredLanguageCode();
    options.language = preferred.isEmpty() ? std::nullopt : std::optional<QString>(preferred);
    // Detection stays on even when a preferred language is given along with it.
    options.detectLanguage = true;
    options.temperatureFallbackCount = 5;
    options.wordTimestamps = false;
    return options;
}

QCoro::Task<Expected<WhisperTranscriptionResult>> WhisperDecoder::decodeWindow(QList<float> samples,
    std::shared_ptr<Pipeline> pipeline, std::optional<bool> detectLanguage, bool isFinal,
    std::shared_ptr<DecodeContext> context)
{
    if (!pipeline)
        co_return unexpected(asError(WhisperError(WhisperError::Case::modelNotLoaded)));
    QPointer<WhisperDecoder> self(this);
    // Without an explicit choice, detection is on when the settings ask for it or when translation
    // is on. With automatic detection off and translation on it is therefore still on, because the
    // second pass below depends on the reported language.
    const bool detect
        = detectLanguage.value_or(m_deps.settings.autoDetectLanguage() ? true : m_deps.settings.translateToEnglish());
    const QString preferred = preferredLanguageCode();
    // The language already found for this recording goes before the preferred one; with neither,
    // none is passed.
    std::optional<QString> language = context->detectedLanguage;
    if (!language && !preferred.isEmpty())
        language = preferred;

    const Expected<QList<WhisperPackage::Result>> results
        = co_await pipeline->transcribe(samples, transcriptionOptions(language, detect, isFinal));
    if (!self)
        co_return unexpected(asError(WhisperError(WhisperError::Case::modelNotLoaded)));
    if (!results)
        co_return unexpected(results.error());

    // Absent for a final decode; present but empty for a live decode that returned no word
    // timings.
    std::optional<QList<AgreementWord>> words;
    if (!isFinal) {
        words.emplace();
        for (const WhisperPackage::Result& result : *results) {
            for (const WhisperPackage::Segment& segment : result.segments) {
                for (const WhisperPackage::WordTiming& timing :
                    segment.words.value_or(QList<WhisperPackage::WordTiming>()))
                    words->append(AgreementWord { timing.word, timing.probability });
            }
        }
    }
    // Checked after the wait, because another decode sharing the context may have filled it
    // meanwhile. The first language stays, and an empty one is not stored.
    if (!context->detectedLanguage && !results->isEmpty() && !results->front().language.isEmpty())
        context->detectedLanguage = results->front().language;

    QStringList texts;
    for (const WhisperPackage::Result& result : *results)
        texts << result.text;
    const QString transcript = corrected(WhisperTextRules::joinDecodedTexts(texts));
    const std::optional<QString> reported
        = results->isEmpty() ? std::nullopt : std::optional<QString>(results->front().language);

    WhisperTranscriptionResult decoded;
    decoded.originalText = transcript;
    decoded.outputText = transcript;
    decoded.detectedLanguage = reported;
    decoded.agreementWords = words;
    // Only speech reported as other than English gets the second pass, over the same samples. A
    // result with an empty language also counts as other than English, while no result at all
    // skips the pass.
    if (m_deps.settings.translateToEnglish() && reported && !reported->startsWith(QLatin1String("en"))) {
        const Expected<QList<WhisperPackage::Result>> translated
            = co_await pipeline->transcribe(samples, translationOptions());
        if (!self)
            co_return unexpected(asError(WhisperError(WhisperError::Case::modelNotLoaded)));
        if (!translated)
            co_return unexpected(translated.error());
        QStringList translatedTexts;
        for (const WhisperPackage::Result& result : *translated)
            translatedTexts << result.text;
        const QString translation = corrected(WhisperTextRules::joinDecodedTexts(translatedTexts));
        // The translation replaces the output even when it is empty; originalText keeps the
        // transcript, and translatedText is set only for a translation with text.
        decoded.outputText = translation;
        if (!translation.isEmpty())
            decoded.translatedText = translation;
    }
    co_return decoded;
}

QString WhisperDecoder::corrected(const QString& text) const
{
    return m_deps.spokenSelfCorrections ? m_deps.spokenSelfCorrections(text) : text;
}
