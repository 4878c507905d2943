#include "services/settings/SettingsTypes.h"

#include <array>
#include <utility>

namespace {

template <typename Enum, std::size_t N> QList<Enum> casesOf(const std::array<std::pair<Enum, const char*>, N>& table)
{
    QList<Enum> cases;
    for (const auto& entry : table)
        cases.append(entry.first);
    return cases;
}

template <typename Enum, std::size_t N>
QString rawValueOf(const std::array<std::pair<Enum, const char*>, N>& table, Enum value)
{
    for (const auto& [entry, text] : table) {
        if (entry == value)
            return QString::fromUtf8(text);
    }
    return {};
}

// Exact, case-sensitive match.
template <typename Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, const char*>, N>& table, const QString& raw)
{
    for (const auto& [entry, text] : table) {
        if (raw == QString::fromUtf8(text))
            return entry;
    }
    return std::nullopt;
}

constexpr std::array<std::pair<RecordingMode, const char*>, 2> kRecordingModes { {
    { RecordingMode::pushToTalk, "Push to Talk" },
    { RecordingMode::toggle, "Toggle" },
} };

constexpr std::array<std::pair<PreviewTier, const char*>, 3> kPreviewTiers { {
    { PreviewTier::classic, "classic" },
    { PreviewTier::balanced, "balanced" },
    { PreviewTier::reactive, "reactive" },
} };

constexpr std::array<std::pair<RecorderStyle, const char*>, 2> kRecorderStyles { {
    { RecorderStyle::slim, "Slim Bar" },
    { RecorderStyle::mini, "Mini Panel" },
} };

} // namespace

namespace RecordingModes {
QList<RecordingMode> allCases()
{
    return casesOf(kRecordingModes);
}
QString rawValue(RecordingMode mode)
{
    return rawValueOf(kRecordingModes, mode);
}
std::optional<RecordingMode> fromRawValue(const QString& raw)
{
    return valueOf(kRecordingModes, raw);
}
} // namespace RecordingModes

namespace PreviewTiers {
QList<PreviewTier> allCases()
{
    return casesOf(kPreviewTiers);
}
QString rawValue(PreviewTier tier)
{
    return rawValueOf(kPreviewTiers, tier);
}
std::optional<PreviewTier> fromRawValue(const QString& raw)
{
    return valueOf(kPreviewTiers, raw);
}
} // namespace PreviewTiers

namespace RecorderStyles {
QList<RecorderStyle> allCases()
{
    return casesOf(kRecorderStyles);
}
QString rawValue(RecorderStyle style)
{
    return rawValueOf(kRecorderStyles, style);
}
std::optional<RecorderStyle> fromRawValue(const QString& raw)
{
    return valueOf(kRecorderStyles, raw);
}
} // namespace RecorderStyles

namespace EnhancementProviderKinds {

QList<EnhancementProviderKind> allCases()
{
    return { EnhancementProviderKind::hosted, EnhancementProviderKind::groq, EnhancementProviderKind::gemini,
        EnhancementProviderKind::openAI, EnhancementProviderKind::local, EnhancementProviderKind::onDevice };
}

EnhancementProviderKind forModel(std::optional<EnhancementModel> model)
{
    if (!model)
        return EnhancementProviderKind::openAI;
    switch (*model) {
    case EnhancementModel::hosted:
        return EnhancementProviderKind::hosted;
    case EnhancementModel::groqLlama:
        return EnhancementProviderKind::groq;
    case EnhancementModel::gemini25Flash:
    case EnhancementModel::gemini25FlashLite:
        return EnhancementProviderKind::gemini;
    case EnhancementModel::localOllama:
        return EnhancementProviderKind::local;
    case EnhancementModel::appleOnDevice:
        return EnhancementProviderKind::onDevice;
    }
    return EnhancementProviderKind::openAI;
}

} // namespace EnhancementProviderKinds
