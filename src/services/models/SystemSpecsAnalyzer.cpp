#include "services/models/SystemSpecsAnalyzer.h"

#include "platform/SystemInfo.h"

#include <algorithm>
#include <string_view>

namespace {
using Generation = SystemSpecsAnalyzer::ChipGeneration;

constexpr qint64 kGiB = 1'073'741'824;
const QLatin1String kRecommendedModelId("parakeet-tdt-0.6b-v3");

// The vector instructions the speech engines' kernels use when the processor has them. In a
// namespace of their own, since the C library has an fma().
namespace Isa {
enum Feature : unsigned
{
    avx2 = 1u << 0,
    fma = 1u << 1,
    f16c = 1u << 2,
    avx512 = 1u << 3,
    neon = 1u << 4,
    dotprod = 1u << 5,
    fp16 = 1u << 6,
};
} // namespace Isa

// The kernel's names for them; a 32-bit ARM kernel calls NEON "neon".
constexpr struct
{
    std::string_view name;
    unsigned feature;
} kFeatureNames[] = {
    { "avx2", Isa::avx2 },
    { "fma", Isa::fma },
    { "f16c", Isa::f16c },
    { "avx512f", Isa::avx512 },
    { "asimd", Isa::neon },
    { "neon", Isa::neon },
    { "asimddp", Isa::dotprod },
    { "asimdhp", Isa::fp16 },
};

// What each class asks of this computer, fastest first: the first one it meets is its class. The
// models run on the processor here, so memory, cores and vector units decide how fast; a core's
// second hardware thread shares its vector units, so threads are not cores. An x86 processor meets
// the vector need with the x86 set, an ARM one with the ARM set.
constexpr struct
{
    Generation generation;
    qint64 memoryGiB;
    int cores;
    unsigned x86;
    unsigned arm;
} kGenerationNeeds[] = {
    { Generation::newest, 32, 16, Isa::avx2 | Isa::fma | Isa::f16c | Isa::avx512,
        Isa::neon | Isa::dotprod | Isa::fp16 },
    { Generation::mac16, 16, 12, Isa::avx2 | Isa::fma | Isa::f16c, Isa::neon | Isa::dotprod | Isa::fp16 },
    { Generation::mac14to15, 8, 8, Isa::avx2 | Isa::fma, Isa::neon | Isa::dotprod | Isa::fp16 },
    { Generation::mac13, 8, 4, Isa::avx2 | Isa::fma, Isa::neon | Isa::dotprod },
    { Generation::older, 0, 0, 0, 0 },
};

// Memory below which a model is heavy whatever the processor: the model, its working buffers and
// the desktop beside them.
constexpr qint64 kSmallModelMemoryGiB = 4;
constexpr qint64 kLargeModelMemoryGiB = 8;

unsigned vectorFeatures(const QStringList& names)
{
    unsigned features = 0;
    for (const QString& name : names) {
        for (const auto& known : kFeatureNames) {
            if (name == QLatin1String(known.name.data(), qsizetype(known.name.size())))
                features |= known.feature;
        }
    }
    return features;
}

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
    return chipGeneration(m_system.physicalMemory());
}

SystemSpecsAnalyzer::ChipGeneration SystemSpecsAnalyzer::chipGeneration(qint64 physicalMemory) const
{
    const int cores = m_system.coreCount();
    const unsigned features = vectorFeatures(m_system.cpuFeatures());
    for (const auto& need : kGenerationNeeds) {
        const bool vectors = (features & need.x86) == need.x86 || (features & need.arm) == need.arm;
        if (physicalMemory >= need.memoryGiB * kGiB && cores >= need.cores && vectors)
            return need.generation;
    }
    return ChipGeneration::older;
}

SystemSpecsAnalyzer::FitLevel SystemSpecsAnalyzer::fitLevel(const QString& modelId, qint64 physicalMemory) const
{
    const ChipGeneration generation = chipGeneration(physicalMemory);
    const auto below = [physicalMemory](qint64 gib) { return physicalMemory < gib * kGiB; };

    if (modelId == QLatin1String("apple-speech"))
        return FitLevel::good;
    if (isOneOf(modelId, { "parakeet-tdt-0.6b-v3", "openai_whisper-small", "openai_whisper-small.en" }))
        return below(kSmallModelMemoryGiB) ? FitLevel::heavy : FitLevel::good;
    if (isOneOf(modelId,
            { "distil-whisper_distil-large-v3", "distil-whisper_distil-large-v3_594MB",
                "distil-whisper_distil-large-v3_turbo", "distil-whisper_distil-large-v3_turbo_600MB" })) {
        if (below(kLargeModelMemoryGiB))
            return FitLevel::heavy;
        switch (generation) {
        case ChipGeneration::older:
            return FitLevel::heavy;
        case ChipGeneration::mac13:
            return below(16) ? FitLevel::fair : FitLevel::good;
        case ChipGeneration::mac14to15:
        case ChipGeneration::mac16:
        case ChipGeneration::newest:
            return FitLevel::good;
        }
    }
    if (isOneOf(modelId,
            { "openai_whisper-large-v3-v20240930_turbo", "openai_whisper-large-v3-v20240930_turbo_632MB",
                "openai_whisper-large-v3-turbo" })) {
        if (below(kLargeModelMemoryGiB))
            return FitLevel::heavy;
        switch (generation) {
        case ChipGeneration::older:
        case ChipGeneration::mac13:
            return FitLevel::heavy;
        case ChipGeneration::mac14to15:
            return below(16) ? FitLevel::fair : FitLevel::good;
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
