#pragma once

#include "core/EnhancementModel.h"

#include <QList>
#include <QString>
#include <optional>

// How the hotkey drives a dictation.
enum class RecordingMode
{
    pushToTalk,
    toggle
};

// Cadence of the live preview while dictating.
enum class PreviewTier
{
    classic,
    balanced,
    reactive
};

// Look of the recording overlay.
enum class RecorderStyle
{
    slim,
    mini
};

// Whose API key an enhancement model needs.
enum class EnhancementProviderKind
{
    hosted,
    groq,
    gemini,
    openAI,
    local,
    onDevice
};

namespace RecordingModes {
QList<RecordingMode> allCases();
QString rawValue(RecordingMode mode);
std::optional<RecordingMode> fromRawValue(const QString& raw);
} // namespace RecordingModes

namespace PreviewTiers {
QList<PreviewTier> allCases();
QString rawValue(PreviewTier tier);
std::optional<PreviewTier> fromRawValue(const QString& raw);
} // namespace PreviewTiers

namespace RecorderStyles {
QList<RecorderStyle> allCases();
QString rawValue(RecorderStyle style);
std::optional<RecorderStyle> fromRawValue(const QString& raw);
} // namespace RecorderStyles

namespace EnhancementProviderKinds {
QList<EnhancementProviderKind> allCases();
// The provider of an enhancement model; no model means the OpenAI-compatible endpoint.
EnhancementProviderKind forModel(std::optional<EnhancementModel> model);
} // namespace EnhancementProviderKinds
