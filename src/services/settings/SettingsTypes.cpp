/*
 * Lists the providers and maps each enhancement model to its provider through fixed choices,
 * without state.
 */
#include "services/settings/SettingsTypes.h"

namespace EnhancementProviderKinds {

// Written by hand in the order of the enumeration; a new provider has to be added here as well.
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
    // Both models share one provider, and so one API key.
    case EnhancementModel::gemini25Flash:
    case EnhancementModel::gemini25FlashLite:
        return EnhancementProviderKind::gemini;
    case EnhancementModel::localOllama:
        return EnhancementProviderKind::local;
    case EnhancementModel::appleOnDevice:
        return EnhancementProviderKind::onDevice;
    }
    // Reached only by a value outside the enumeration, which is treated like an absent model.
    return EnhancementProviderKind::openAI;
}

} // namespace EnhancementProviderKinds
