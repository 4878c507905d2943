#include "core/AIModel.h"

#include <array>
#include <utility>

namespace {
template <typename Enum, size_t N>
std::optional<Enum> lookup(const std::array<std::pair<Enum, const char*>, N>& table, const QString& raw)
{
    for (const auto& [value, text] : table) {
        if (raw == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

template <typename Enum, size_t N> QString rawOf(const std::array<std::pair<Enum, const char*>, N>& table, Enum value)
{
    for (const auto& [candidate, text] : table) {
        if (candidate == value)
            return QString::fromUtf8(text);
    }
    return {};
}

template <typename Enum, size_t N> QList<Enum> casesOf(const std::array<std::pair<Enum, const char*>, N>& table)
{
    QList<Enum> cases;
    for (const auto& entry : table)
        cases.append(entry.first);
    return cases;
}

constexpr std::array<std::pair<AIModelBackend, const char*>, 8> kBackends { {
    { AIModelBackend::appleSpeech, "appleSpeech" },
    { AIModelBackend::whisper, "whisper" },
    { AIModelBackend::parakeet, "parakeet" },
    { AIModelBackend::senseVoice, "senseVoice" },
    { AIModelBackend::paraformer, "paraformer" },
    { AIModelBackend::groq, "groq" },
    { AIModelBackend::deepgram, "deepgram" },
    { AIModelBackend::openAI, "openAI" },
} };

constexpr std::array<std::pair<ModelCategory, const char*>, 4> kCategories { {
    { ModelCategory::recommended, "Recommended" },
    { ModelCategory::local, "Local" },
    { ModelCategory::cloud, "Cloud" },
    { ModelCategory::comingSoon, "Coming Soon" },
} };

constexpr std::array<std::pair<ModelSize, const char*>, 3> kSizes { {
    { ModelSize::fast, "Fast" },
    { ModelSize::balanced, "Balanced" },
    { ModelSize::accurate, "Accurate" },
} };
} // namespace

namespace AIModelBackends {
QList<AIModelBackend> allCases()
{
    return casesOf(kBackends);
}
QString rawValue(AIModelBackend backend)
{
    return rawOf(kBackends, backend);
}
std::optional<AIModelBackend> fromRawValue(const QString& raw)
{
    return lookup(kBackends, raw);
}

AIModelBackend inferred(const QString& modelId)
{
    if (modelId == QLatin1String("apple-speech"))
        return AIModelBackend::appleSpeech;
    if (modelId.startsWith(QLatin1String("groq-")))
        return AIModelBackend::groq;
    if (modelId.startsWith(QLatin1String("deepgram-")))
        return AIModelBackend::deepgram;
    return AIModelBackend::whisper;
}
} // namespace AIModelBackends

namespace ModelCategories {
QList<ModelCategory> allCases()
{
    return casesOf(kCategories);
}
QString rawValue(ModelCategory category)
{
    return rawOf(kCategories, category);
}
std::optional<ModelCategory> fromRawValue(const QString& raw)
{
    return lookup(kCategories, raw);
}
} // namespace ModelCategories

namespace ModelSizes {
QList<ModelSize> allCases()
{
    return casesOf(kSizes);
}
QString rawValue(ModelSize size)
{
    return rawOf(kSizes, size);
}
std::optional<ModelSize> fromRawValue(const QString& raw)
{
    return lookup(kSizes, raw);
}
} // namespace ModelSizes

QString AIModel::displayDescription() const
{
    if (id == QLatin1String("apple-speech"))
        return QStringLiteral("Built into macOS — no download. Great for quick notes and drafts.");
    if (id == QLatin1String("openai_whisper-small") || id == QLatin1String("openai_whisper-small.en"))
        return QStringLiteral("Lightweight — noticeably better than Base for English, ideal for 8GB Macs.");
    if (id == QLatin1String("openai_whisper-large-v3-v20240930_turbo")
        || id == QLatin1String("openai_whisper-large-v3-v20240930_turbo_632MB"))
        return QStringLiteral("Slim Whisper flagship — max accuracy, 34% smaller download. Best on M2+.");
    if (id == QLatin1String("parakeet-tdt-0.6b-v3"))
        return QStringLiteral("Recommended for every Mac — the fastest local model, running on the Neural Engine.");
    if (id == QLatin1String("groq-whisper-large-v3-turbo"))
        return QStringLiteral("Cloud-powered — top accuracy with no local download (needs free Groq API key).");
    if (id == QLatin1String("deepgram-nova"))
        return QStringLiteral("Cloud-powered — fast and accurate (needs API key).");
    if (id == QLatin1String("paraformer-large-zh"))
        return QStringLiteral("Experimental Mandarin local ASR — optimized for zh dictation.");
    if (id == QLatin1String("parakeet-ja-0.6b"))
        return QStringLiteral("Experimental Japanese local ASR — optimized for ja dictation.");
    return description;
}
