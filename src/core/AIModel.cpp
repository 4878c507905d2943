/*
 * Translates the catalog's enums to raw strings and back, and derives from a model's fields the
 * text and the provider shown for it. Each enum has one constant table, and its three namespace
 * functions only forward to that table, so both directions always agree. The provider follows from
 * the category, the built-in flag and the id; the backend field plays no part in it.
 */
#include "core/AIModel.h"

#include "core/RawValueTable.h"

namespace {
// The array size has to match the rows. A row too many does not compile, but one too few leaves a
// value-initialized last entry: `appleSpeech`, the enum's zero value, paired with a null string.
const RawValueTable kBackends(std::array<std::pair<AIModelBackend, const char*>, 8> { {
    { AIModelBackend::appleSpeech, "appleSpeech" },
    { AIModelBackend::whisper, "whisper" },
    { AIModelBackend::parakeet, "parakeet" },
    { AIModelBackend::senseVoice, "senseVoice" },
    { AIModelBackend::paraformer, "paraformer" },
    { AIModelBackend::groq, "groq" },
    { AIModelBackend::deepgram, "deepgram" },
    { AIModelBackend::openAI, "openAI" },
} });

// Unlike the backends' raw values, these differ from the enumerator names: `comingSoon` is "Coming
// Soon", with a capital and a space.
const RawValueTable kCategories(std::array<std::pair<ModelCategory, const char*>, 4> { {
    { ModelCategory::recommended, "Recommended" },
    { ModelCategory::local, "Local" },
    { ModelCategory::cloud, "Cloud" },
    { ModelCategory::comingSoon, "Coming Soon" },
} });

const RawValueTable kSizes(std::array<std::pair<ModelSize, const char*>, 3> { {
    { ModelSize::fast, "Fast" },
    { ModelSize::balanced, "Balanced" },
    { ModelSize::accurate, "Accurate" },
} });
} // namespace

namespace AIModelBackends {
QList<AIModelBackend> allCases()
{
    return kBackends.allCases();
}
QString rawValue(AIModelBackend backend)
{
    return kBackends.rawValue(backend);
}
std::optional<AIModelBackend> fromRawValue(const QString& raw)
{
    return kBackends.fromRawValue(raw);
}

// Case-sensitive checks on the id alone: one exact match, then two prefixes. Everything else, an
// empty id included, counts as Whisper. "parakeet-tdt-0.6b-v3" would come out as `whisper` here,
// so an entry for another engine has to name its backend itself.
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
    return kCategories.allCases();
}
QString rawValue(ModelCategory category)
{
    return kCategories.rawValue(category);
}
std::optional<ModelCategory> fromRawValue(const QString& raw)
{
    return kCategories.fromRawValue(raw);
}
} // namespace ModelCategories

namespace ModelSizes {
QList<ModelSize> allCases()
{
    return kSizes.allCases();
}
QString rawValue(ModelSize size)
{
    return kSizes.rawValue(size);
}
std::optional<ModelSize> fromRawValue(const QString& raw)
{
    return kSizes.fromRawValue(raw);
}
} // namespace ModelSizes

// Ids are compared whole, so a variant with another suffix falls through to the entry's own
// `description`. For the ids listed here that field is ignored, and editing it in the catalog
// changes nothing in this text.
QString AIModel::displayDescription() const
{
    if (id == QLatin1String("apple-speech"))
        return QStringLiteral("Built into this computer — no download. Great for quick notes and drafts.");
    if (id == QLatin1String("openai_whisper-small") || id == QLatin1String("openai_whisper-small.en"))
        return QStringLiteral(
            "Lightweight — noticeably better than Base for English, ideal for computers with 8GB of memory.");
    if (id == QLatin1String("openai_whisper-large-v3-v20240930_turbo")
        || id == QLatin1String("openai_whisper-large-v3-v20240930_turbo_632MB"))
        return QStringLiteral(
            "Slim Whisper flagship — max accuracy, 34% smaller download. Best on a recent, fast processor.");
    if (id == QLatin1String("parakeet-tdt-0.6b-v3"))
        return QStringLiteral("Recommended for every computer — the fastest local model.");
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

namespace SpeechProviders {
QString label(SpeechProvider provider)
{
    switch (provider) {
    case SpeechProvider::systemSpeech:
        return QStringLiteral("System Speech");
    case SpeechProvider::localWhisper:
        return QStringLiteral("Local Whisper");
    case SpeechProvider::groq:
        return QStringLiteral("Groq");
    case SpeechProvider::deepgram:
        return QStringLiteral("Deepgram");
    case SpeechProvider::cloud:
        return QStringLiteral("Cloud");
    }
    // Reached only by a value outside the enum. With no `default` in the switch, the compiler can
    // warn when a new provider lacks a label.
    return {};
}
} // namespace SpeechProviders

// The category decides first. A local model is told apart only by `isBuiltIn`, so a downloaded
// Parakeet model is also reported as `localWhisper`.
SpeechProvider AIModel::speechProvider() const
{
    switch (category) {
    case ModelCategory::local:
        return isBuiltIn ? SpeechProvider::systemSpeech : SpeechProvider::localWhisper;
    case ModelCategory::cloud:
        // Found anywhere in the id, not just as a prefix as in `inferred`. A cloud id with neither
        // name gets the general `cloud`.
        if (id.contains(QLatin1String("groq")))
            return SpeechProvider::groq;
        if (id.contains(QLatin1String("deepgram")))
            return SpeechProvider::deepgram;
        return SpeechProvider::cloud;
    // These two categories say nothing about who transcribes, so they share the fallback below.
    case ModelCategory::recommended:
    case ModelCategory::comingSoon:
        break;
    }
    return SpeechProvider::systemSpeech;
}
