#pragma once

#include <QList>
#include <QString>
#include <optional>

// One recognized word with its optional recognition confidence.
struct AgreementWord
{
    QString text;
    std::optional<float> confidence;

    bool operator==(const AgreementWord&) const = default;
};

// The result every on-device engine hands back for one finished transcription.
struct WhisperTranscriptionResult
{
    QString outputText;
    QString originalText;
    std::optional<QString> translatedText;
    std::optional<QString> detectedLanguage;
    std::optional<QString> committedPrefix;
    std::optional<QList<AgreementWord>> agreementWords;
};
