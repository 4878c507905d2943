#include "services/models/SystemSpecsAnalyzer.h"

#include "platform/SystemInfo.h"

#include <algorithm>

namespace {
constexpr double kBytesPerGiB = 1'073'741'824.0;
const QLatin1String kRecommendedModelId("parakeet-tdt-0.6b-v3");

bool isOneOf(const QString& id, std::initializer_list<const char*> ids)
{
    return std::any_of(ids.begin(), ids.end(), [&id](const char* candidate) { return id == QLatin1String(candidate); });
}
} // namespace

SystemSpecsAnalyzer::SystemSpecsAnalyzer(SystemInfo* system)
    : m_system(system ? *system : SystemInfo::shared())
{ }

bool SystemSpecsAnalyzer::isAppleSilicon() const
{
    const QString machine = m_system.machine().toLower();
    // Linux names 64-bit ARM "aarch64".
    return machine.contains(QLatin1String("arm")) || machine.contains(QLatin1String("aarch64"));
}

QString SystemSpecsAnalyzer::chipName() const
{
    const QString brand = m_system.cpuBrandString();
    if (!brand.isEmpty())
        return brand.trimmed();
    return isAppleSilicon() ? QStringLiteral("ARM Processor") : QStringLiteral("x86 Processor");
}

QString SystemSpecsAnalyzer::hardwareModel() const
{
    return m_system.hardwareModel();
}

SystemSpecsAnalyzer::ChipGeneration SystemSpecsAnalyzer::chipGeneration() const
{
    const QString model = hardwareModel();
    if (model.startsWith(QLatin1String("Mac"))) {
        const QString number = model.mid(3).section(QLatin1Char(','), 0, 0);
        bool ok = false;
        const qint64 n = number.toLongLong(&ok);
        // toLongLong accepts surrounding blanks; the identifier's number has none.
        if (ok && !number.isEmpty() && number == number.trimmed()) {
            if (n < 13)
                return ChipGeneration::older;
            if (n == 13)
                return ChipGeneration::mac13;
            if (n <= 15)
                return ChipGeneration::mac14to15;
            if (n == 16)
                return ChipGeneration::mac16;
            return ChipGeneration::newest;
        }
    }
    return isAppleSilicon() ? ChipGeneration::newest : ChipGeneration::older;
}

SystemSpecsAnalyzer::FitLevel SystemSpecsAnalyzer::fitLevel(const QString& modelId, qint64 physicalMemory) const
{
    const ChipGeneration generation = chipGeneration();
    const bool below16GiB = static_cast<double>(physicalMemory) / kBytesPerGiB < 16.0;

    if (isOneOf(modelId, { "parakeet-tdt-0.6b-v3", "apple-speech", "openai_whisper-small", "openai_whisper-small.en" }))
        return FitLevel::good;
    if (isOneOf(modelId,
            { "distil-whisper_distil-large-v3", "distil-whisper_distil-large-v3_594MB",
                "distil-whisper_distil-large-v3_turbo", "distil-whisper_distil-large-v3_turbo_600MB" })) {
        switch (generation) {
        case ChipGeneration::older:
            return FitLevel::heavy;
        case ChipGeneration::mac13:
            return below16GiB ? FitLevel::fair : FitLevel::good;
        case ChipGeneration::mac14to15:
        case ChipGeneration::mac16:
        case ChipGeneration::newest:
            return FitLevel::good;
        }
    }
    if (isOneOf(modelId,
            { "openai_whisper-large-v3-v20240930_turbo", "openai_whisper-large-v3-v20240930_turbo_632MB",
                "openai_whisper-large-v3-turbo" })) {
        switch (generation) {
        case ChipGeneration::older:
        case ChipGeneration::mac13:
            return FitLevel::heavy;
        case ChipGeneration::mac14to15:
            return below16GiB ? FitLevel::fair : FitLevel::good;
        case ChipGeneration::mac16:
        case ChipGeneration::newest:
            return FitLevel::good;
        }
    }
    return FitLevel::fair;
}

std::optional<AIModel> SystemSpecsAnalyzer::recommendedModel(const QList<AIModel>& models) const
{
    for (const AIModel& model : models) {
        if (model.id == kRecommendedModelId)
            return model;
    }
    for (const AIModel& model : models) {
        if (model.category == ModelCategory::local && !model.isBuiltIn)
            return model;
    }
    return std::nullopt;
}

SystemSpecsAnalyzer::FitBadge SystemSpecsAnalyzer::fitBadge(
    const AIModel& model, const QList<AIModel>& shownModels) const
{
    if (model.isBuiltIn)
        return {};
    const std::optional<AIModel> recommended = recommendedModel(shownModels);
    if (model.id == kRecommendedModelId || (recommended && recommended->id == model.id))
        return { QStringLiteral("Recommended"), true, false };
    if (fitLevel(model.id, m_system.physicalMemory()) == FitLevel::heavy)
        return { QStringLiteral("Heavy for this chip"), false, true };
    return { QStringLiteral("Runs great"), false, false };
}
