/*
 * Translates stored model ids in two separate ways. Speech ids go through a fixed table, and an id
 * the table does not list passes through unchanged apart from trimming. Enhancement ids work the
 * other way round: an id that is not recognised becomes the hosted model's id. Neither function
 * stores its result; the caller gets the replacement as the return value.
 */
#include "services/settings/ModelIdentifierMigration.h"

#include "core/EnhancementModel.h"

#include <QHash>
#include <QStringList>

namespace ModelIdentifierMigration {

QString migrateLegacyModelID(const QString& id)
{
    // Looked up once, without following chains, so each target must be a current id and not itself
    // a key here. Keys match whole and case-sensitively, and similar names can part ways:
    // "whisper-large-v3" gives "parakeet-tdt-0.6b-v3", while "large-v3" gives
    // "openai_whisper-large-v3-v20240930_turbo".
    static const QHash<QString, QString> retired {
        { QStringLiteral("whisper-tiny"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("whisper-base"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("whisper-small"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("whisper-medium"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("tiny"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("base"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("small"), QStringLiteral("openai_whisper-small.en") },
        { QStringLiteral("medium"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("large"), QStringLiteral("openai_whisper-large-v3-v20240930_turbo") },
        { QStringLiteral("whisper-large-v3"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("whisper-large-v3-turbo"), QStringLiteral("openai_whisper-large-v3-v20240930_turbo") },
        { QStringLiteral("openai_whisper-large-v3-turbo"), QStringLiteral("openai_whisper-large-v3-v20240930_turbo") },
        { QStringLiteral("large-v3"), QStringLiteral("openai_whisper-large-v3-v20240930_turbo") },
        { QStringLiteral("distil-large-v3"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("distil-large-v3-turbo"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("distil-whisper_distil-large-v3"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("distil-whisper_distil-large-v3_turbo"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("distil-whisper_distil-large-v3_turbo_600MB"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("openai_whisper-base"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("sensevoice-small"), QStringLiteral("paraformer-large-zh") },
        { QStringLiteral("parakeet-unified-en-0.6b"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("parakeet-tdt-ctc-110m"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("parakeet-tdt-0.6b-v2"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("parakeet"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("parakeet-v3"), QStringLiteral("parakeet-tdt-0.6b-v3") },
        { QStringLiteral("parakeet-v2"), QStringLiteral("parakeet-tdt-0.6b-v3") },
    };
    // The trimmed text is both the key and the fallback: " base " finds the entry for "base", and
    // a blank id comes back empty.
    const QString trimmedId = id.trimmed();
    return retired.value(trimmedId, trimmedId);
}

QString normalizeEnhancementModelID(const std::optional<QString>& id, bool onDeviceModelAvailable)
{
    const QString hosted = EnhancementModels::rawValue(EnhancementModel::hosted);
    static const QStringList retiredToHosted { QStringLiteral("gpt-5.4"), QStringLiteral("gpt-4o-mini"),
        QStringLiteral("gpt-4o"), QStringLiteral("claude-3-5-sonnet-20241022"),
        QStringLiteral("claude-3-opus-20240229") };
    // The test for an absent id must stay first, as the other two read the value. Ids are compared
    // as stored, without trimming.
    if (!id || id->isEmpty() || retiredToHosted.contains(*id))
        return hosted;

    const auto model = EnhancementModels::fromRawValue(*id);
    if (!model)
        return hosted;
    // With no default label, a compiler that checks enumeration switches can point out a model
    // added without a case here.
    switch (*model) {
    case EnhancementModel::hosted:
        return hosted;
    case EnhancementModel::groqLlama:
    case EnhancementModel::gemini25Flash:
    case EnhancementModel::gemini25FlashLite:
    case EnhancementModel::localOllama:
        return *id;
    // The one case that depends on the machine: the same stored id gives itself or the hosted id
    // as the flag changes.
    case EnhancementModel::appleOnDevice:
        return onDeviceModelAvailable ? *id : hosted;
    }
    return hosted;
}

} // namespace ModelIdentifierMigration
