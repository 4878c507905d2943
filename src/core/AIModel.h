#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

enum class AIModelBackend
{
    appleSpeech,
    whisper,
    parakeet,
    senseVoice,
    paraformer,
    groq,
    deepgram,
    openAI
};

namespace AIModelBackends {
QList<AIModelBackend> allCases();
QString rawValue(AIModelBackend backend);
std::optional<AIModelBackend> fromRawValue(const QString& raw);
// The backend of a catalog entry built without naming one.
AIModelBackend inferred(const QString& modelId);
} // namespace AIModelBackends

enum class ModelCategory
{
    recommended,
    local,
    cloud,
    comingSoon
};

namespace ModelCategories {
QList<ModelCategory> allCases();
QString rawValue(ModelCategory category);
std::optional<ModelCategory> fromRawValue(const QString& raw);
} // namespace ModelCategories

// Speed/accuracy class of a speech model; declared with the settings.
enum class ModelSize
{
    fast,
    balanced,
    accurate
};

namespace ModelSizes {
QList<ModelSize> allCases();
QString rawValue(ModelSize size);
std::optional<ModelSize> fromRawValue(const QString& raw);
} // namespace ModelSizes

// A speech model of the catalog. Identity is the id alone: equality and hashing ignore the other fields.
// Who transcribes a model's takes, as the history, the statistics and the status line name it.
enum class SpeechProvider
{
    systemSpeech,
    localWhisper,
    groq,
    deepgram,
    cloud
};

namespace SpeechProviders {
QString label(SpeechProvider provider);
} // namespace SpeechProviders

struct AIModel
{
    QString id;
    AIModelBackend backend = AIModelBackend::whisper;
    QString name;
    qint64 size = 0;
    QString description;
    QString language;
    std::optional<QString> fixedLanguage;
    QUrl url;
    ModelSize type = ModelSize::fast;
    ModelCategory category = ModelCategory::local;
    int speedRating = 0;
    int accuracyRating = 0;
    bool isBuiltIn = false;
    bool isInstalled = false;
    std::optional<QUrl> localPath;

    // The text the model list of the settings shows under a model.
    QString displayDescription() const;
    SpeechProvider speechProvider() const;
    QString speechProviderLabel() const { return SpeechProviders::label(speechProvider()); }

    bool operator==(const AIModel& other) const { return id == other.id; }
};

inline size_t qHash(const AIModel& model, size_t seed = 0)
{
    return qHash(model.id, seed);
}
