#pragma once

#include "core/WhisperTranscriptionResult.h"
#include "platform/WhisperPackage.h"
#include "services/audio/FluidVADEngine.h"
#include "services/audio/SpeechSpan.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppSettings;

// One Whisper decode of 16 kHz samples, in the language and with the translation the settings ask
// for, and the speech windows the samples are cut into first. The transcription of a recording and
// the live stream both decode through it. Main thread only.
class WhisperDecoder : public QObject
{
    Q_OBJECT
public:
    // What one recording or one live stream decodes in: the language the first decode detected, so
    // that overlapping transcriptions never decode in each other's language.
    struct DecodeContext
    {
        std::optional<QString> detectedLanguage;
    };
    using Pipeline = WhisperPackage::Pipeline;
    using SpeechSpanDetector
        = std::function<QCoro::Task<Expected<QList<SpeechSpan>, FluidVADError>>(QList<float> samples)>;

    struct Dependencies
    {
        AppSettings& settings;
        // Voice activity: whether it is switched on, and the speech spans of 16 kHz samples.
        std::function<bool()> voiceActivityEnabled;
        SpeechSpanDetector detectSpeechSpans;
        // The last text step of every decode.
        std::function<QString(const QString&)> spokenSelfCorrections;
    };

    explicit WhisperDecoder(Dependencies dependencies, QObject* parent = nullptr);

    // The speech of 16 kHz samples, one window per detected span (padded); absent when there is none.
    QCoro::Task<std::optional<QList<QList<float>>>> speechWindows(QList<float> samples, QString context);
    QCoro::Task<std::optional<QList<float>>> joinedSpeechSamples(QList<float> samples, QString context);

    // One decode of 16 kHz samples; an absent detect choice leaves it to the settings. Final decodes
    // may fall back to higher temperatures; live ones ask for word timings instead.
    QCoro::Task<Expected<WhisperTranscriptionResult>> decodeWindow(QList<float> samples,
        std::shared_ptr<Pipeline> pipeline, std::optional<bool> detectLanguage, bool isFinal,
        std::shared_ptr<DecodeContext> context);

    // The options of each pass, as handed to the package.
    WhisperPackage::DecodingOptions transcriptionOptions(
        const std::optional<QString>& language, bool detectLanguage, bool isFinal) const;
    WhisperPackage::DecodingOptions translationOptions() const;
    QString preferredLanguageCode() const;

    // A text after the last text step of every decode.
    QString corrected(const QString& text) const;
    bool didLogVADDecodeFailure() const { return m_didLogVADDecodeFailure; }

private:
    Dependencies m_deps;
    bool m_didLogVADDecodeFailure = false;
};
