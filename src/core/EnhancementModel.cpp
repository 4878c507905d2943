#include "core/EnhancementModel.h"

#include "core/RawValueTable.h"

namespace {
const RawValueTable kModels(std::array<std::pair<EnhancementModel, const char*>, 6> { {
    { EnhancementModel::hosted, "sayloren-hosted" },
    { EnhancementModel::groqLlama, "llama-3.3-70b-versatile" },
    { EnhancementModel::gemini25Flash, "gemini-2.5-flash" },
    { EnhancementModel::gemini25FlashLite, "gemini-2.5-flash-lite" },
    { EnhancementModel::localOllama, "ollama-local" },
    { EnhancementModel::appleOnDevice, "apple-on-device" },
} });
} // namespace

namespace EnhancementModels {

QList<EnhancementModel> allCases()
{
    return kModels.allCases();
}

QString rawValue(EnhancementModel model)
{
    return kModels.rawValue(model);
}

std::optional<EnhancementModel> fromRawValue(const QString& raw)
{
    return kModels.fromRawValue(raw);
}

} // namespace EnhancementModels
