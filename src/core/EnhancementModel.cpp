#include "core/EnhancementModel.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::pair<EnhancementModel, const char*>, 6> kModels { {
    { EnhancementModel::hosted, "sayloren-hosted" },
    { EnhancementModel::groqLlama, "llama-3.3-70b-versatile" },
    { EnhancementModel::gemini25Flash, "gemini-2.5-flash" },
    { EnhancementModel::gemini25FlashLite, "gemini-2.5-flash-lite" },
    { EnhancementModel::localOllama, "ollama-local" },
    { EnhancementModel::appleOnDevice, "apple-on-device" },
} };
} // namespace

namespace EnhancementModels {

QList<EnhancementModel> allCases()
{
    QList<EnhancementModel> cases;
    for (const auto& entry : kModels)
        cases.append(entry.first);
    return cases;
}

QString rawValue(EnhancementModel model)
{
    for (const auto& [value, text] : kModels) {
        if (value == model)
            return QString::fromLatin1(text);
    }
    return {};
}

std::optional<EnhancementModel> fromRawValue(const QString& raw)
{
    for (const auto& [value, text] : kModels) {
        if (raw == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

} // namespace EnhancementModels
