/*
 * Turns a snapshot of the services' state into the caption and value texts of the summary block.
 * It touches no widget or service, and the helpers for the engine and the microphone supply a
 * fallback text when their input is absent, so rows() returns the same four rows in every state.
 */
#include "ui/menubar/MenuCardSummaryModel.h"

#include "ui/common/CompactDuration.h"

#include <algorithm>

namespace MenuCardSummaryModel {

QString engineName(const std::optional<AIModel>& currentModel)
{
    // The model a new installation starts with.
    return currentModel ? currentModel->name : QStringLiteral("Parakeet TDT v3");
}

QString engineKind(const std::optional<AIModel>& currentModel)
{
    // Goes with engineName()'s fallback: with no current model the row reads "Parakeet TDT v3 ·
    // On-device". The cloud test comes before the built-in one, so a model that is both counts as
    // cloud.
    if (!currentModel)
        return QStringLiteral("On-device");
    if (currentModel->category == ModelCategory::cloud)
        return QStringLiteral("Cloud API");
    if (currentModel->isBuiltIn)
        return QStringLiteral("Built-in");
    return QStringLiteral("On-device");
}

QString cleanupRoute(EnhancementModel enhancementInForce)
{
    switch (enhancementInForce) {
    case EnhancementModel::hosted:
        return QStringLiteral("Zero-config Cloud");
    case EnhancementModel::groqLlama:
    case EnhancementModel::gemini25Flash:
    case EnhancementModel::gemini25FlashLite:
        return QStringLiteral("BYO Key");
    case EnhancementModel::localOllama:
    case EnhancementModel::appleOnDevice:
        return QStringLiteral("On-device");
    }
    // Reached only by a value that no case names; the row then ends after "Enabled · ".
    return {};
}

QString inputMicName(const std::optional<AudioDevice>& currentInputDevice)
{
    return currentInputDevice ? currentInputDevice->name : QStringLiteral("System Default Mic");
}

QList<Row> rows(const Inputs& inputs, const QLocale& locale)
{
    // For example, gemini25Flash in force gives "Enabled · BYO Key".
    const QString cleanup = inputs.enhancementInForce
        ? QStringLiteral("Enabled · ") + cleanupRoute(*inputs.enhancementInForce)
        : QStringLiteral("Off (raw transcript)");
    // The word count is grouped as the locale writes it, so 12345 reads "12,345" in US English. A
    // negative time is raised to 0.0 before it is formatted.
    return {
        { QStringLiteral("Engine"),
            engineName(inputs.currentModel) + QStringLiteral(" · ") + engineKind(inputs.currentModel) },
        { QStringLiteral("AI Cleanup"), cleanup },
        { QStringLiteral("Input Mic"), inputMicName(inputs.currentInputDevice) },
        { QStringLiteral("Lifetime"),
            QStringLiteral("%1 words · %2 saved")
                .arg(locale.toString(inputs.totalWordsTranscribed),
                    formatCompactDuration(std::max(inputs.timeSaved, 0.0))) },
    };
}

} // namespace MenuCardSummaryModel
