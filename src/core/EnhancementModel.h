#pragma once

#include <QList>
#include <QString>
#include <optional>

// The enhancement models, in case order, with their stored raw values.
enum class EnhancementModel
{
    hosted,
    groqLlama,
    gemini25Flash,
    gemini25FlashLite,
    localOllama,
    appleOnDevice
};

namespace EnhancementModels {
QList<EnhancementModel> allCases();
QString rawValue(EnhancementModel model);
// Exact, case-sensitive match of a raw value; no trimming.
std::optional<EnhancementModel> fromRawValue(const QString& raw);
// The label of a model in the pickers.
QString displayName(EnhancementModel model);
// The provider and model names the history and the status line show.
QString providerLabel(EnhancementModel model);
QString modelLabel(EnhancementModel model);
} // namespace EnhancementModels
