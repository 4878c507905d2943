#pragma once

#include "core/EnhancementModel.h"
#include "core/RawValueTable.h"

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

// The stored text of each case of a settings enumeration, in case order; RawValues<Enum>::table gives
// allCases(), rawValue() and fromRawValue() (exact, case-sensitive).
template <typename Enum> struct RawValues;

template <> struct RawValues<RecordingMode>
{
    static constexpr RawValueTable<RecordingMode, 2> table { std::array<std::pair<RecordingMode, const char*>, 2> { {
        { RecordingMode::pushToTalk, "Push to Talk" },
        { RecordingMode::toggle, "Toggle" },
    } } };
};

template <> struct RawValues<PreviewTier>
{
    static constexpr RawValueTable<PreviewTier, 3> table { std::array<std::pair<PreviewTier, const char*>, 3> { {
        { PreviewTier::classic, "classic" },
        { PreviewTier::balanced, "balanced" },
        { PreviewTier::reactive, "reactive" },
    } } };
};

template <> struct RawValues<RecorderStyle>
{
    static constexpr RawValueTable<RecorderStyle, 2> table { std::array<std::pair<RecorderStyle, const char*>, 2> { {
        { RecorderStyle::slim, "Slim Bar" },
        { RecorderStyle::mini, "Mini Panel" },
    } } };
};

namespace EnhancementProviderKinds {
QList<EnhancementProviderKind> allCases();
// The provider of an enhancement model; no model means the OpenAI-compatible endpoint.
EnhancementProviderKind forModel(std::optional<EnhancementModel> model);
} // namespace EnhancementProviderKinds
