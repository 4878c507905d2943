#include "services/settings/SettingsTypes.h"

#include "core/RawValueTable.h"

namespace {

const RawValueTable kRecordingModes(std::array<std::pair<RecordingMode, const char*>, 2> { {
    { RecordingMode::pushToTalk, "Push to Talk" },
    { RecordingMode::toggle, "Toggle" },
} });

const RawValueTable kPreviewTiers(std::array<std::pair<PreviewTier, const char*>, 3> { {
    { PreviewTier::classic, "classic" },
    { PreviewTier::balanced, "balanced" },
    { PreviewTier::reactive, "reactive" },
} });

const RawValueTable kRecorderStyles(std::array<std::pair<RecorderStyle, const char*>, 2> { {
    { RecorderStyle::slim, "Slim Bar" },
    { RecorderStyle::mini, "Mini Panel" },
} });

} // namespace

namespace RecordingModes {
QList<RecordingMode> allCases()
{
    return kRecordingModes.allCases();
}
QString rawValue(RecordingMode mode)
{
    return kRecordingModes.rawValue(mode);
}
std::optional<RecordingMode> fromRawValue(const QString& raw)
{
    return kRecordingModes.fromRawValue(raw);
}
} // namespace RecordingModes

namespace PreviewTiers {
QList<PreviewTier> allCases()
{
    return kPreviewTiers.allCases();
}
QString rawValue(PreviewTier tier)
{
    return kPreviewTiers.rawValue(tier);
}
std::optional<PreviewTier> fromRawValue(const QString& raw)
{
    return kPreviewTiers.fromRawValue(raw);
}
} // namespace PreviewTiers

namespace RecorderStyles {
QList<RecorderStyle> allCases()
{
    return kRecorderStyles.allCases();
}
QString rawValue(RecorderStyle style)
{
    return kRecorderStyles.rawValue(style);
}
std::optional<RecorderStyle> fromRawValue(const QString& raw)
{
    return kRecorderStyles.fromRawValue(raw);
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
