/*
 * Gives each enhancement model its stored text and its three English labels. Stored texts come
 * from one constant table that serves the listing and the lookups in both directions, while the
 * labels come from switches over the enumeration. Nothing here changes at run time, so the
 * functions can be called in any order.
 */
#include "core/EnhancementModel.h"

#include "core/RawValueTable.h"

namespace {
// Row order is what allCases() returns. The array size must match the number of rows: a row too
// few would leave a zeroed entry that reads as hosted with a null text.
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

// Text that matches no row gives nullopt and not a default model, so the caller decides what to
// fall back to.
std::optional<EnhancementModel> fromRawValue(const QString& raw)
{
    return kModels.fromRawValue(raw);
}

QString displayName(EnhancementModel model)
{
    // With no default label, a compiler that warns about unhandled enumerators can point out a new
    // model here.
    switch (model) {
    case EnhancementModel::hosted:
        return QStringLiteral("Sayloren Hosted · Free (Recommended)");
    case EnhancementModel::groqLlama:
        return QStringLiteral("Fast · Free (your key) — Groq Llama 70B");
    case EnhancementModel::gemini25Flash:
        return QStringLiteral("Balanced · Free (your key) — Gemini 2.5");
    case EnhancementModel::gemini25FlashLite:
        return QStringLiteral("Light · Free (your key) — Gemini 2.5 Lite");
    case EnhancementModel::localOllama:
        return QStringLiteral("Local · Ollama (no network)");
    case EnhancementModel::appleOnDevice:
        return QStringLiteral("On-device · System language model (no network)");
    }
    return {};
}

QString providerLabel(EnhancementModel model)
{
    switch (model) {
    case EnhancementModel::hosted:
        return QStringLiteral("Sayloren Hosted");
    case EnhancementModel::groqLlama:
        return QStringLiteral("Groq");
    // Both Gemini models share one provider label; modelLabel() tells them apart.
    case EnhancementModel::gemini25Flash:
    case EnhancementModel::gemini25FlashLite:
        return QStringLiteral("Gemini");
    case EnhancementModel::localOllama:
        return QStringLiteral("Ollama (local)");
    case EnhancementModel::appleOnDevice:
        return QStringLiteral("On-Device");
    }
    return {};
}

QString modelLabel(EnhancementModel model)
{
    switch (model) {
    case EnhancementModel::hosted:
        return QStringLiteral("Sayloren Hosted");
    case EnhancementModel::groqLlama:
        return QStringLiteral("Groq Llama 70B");
    case EnhancementModel::gemini25Flash:
        return QStringLiteral("Gemini 2.5");
    case EnhancementModel::gemini25FlashLite:
        return QStringLiteral("Gemini 2.5 Lite");
    case EnhancementModel::localOllama:
        return QStringLiteral("Ollama Local");
    case EnhancementModel::appleOnDevice:
        return QStringLiteral("System Language Model");
    }
    return {};
}

} // namespace EnhancementModels
