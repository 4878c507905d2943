/*
 * Converts the processing metadata of a transcription to a JSON object and back. Writing leaves
 * out optional fields that are unset, and reading treats a missing or null optional field as
 * unset, so the two agree. Reading checks the fields group by group and returns an error at the
 * first bad one, so a caller gets either a complete record or a message naming the problem.
 * Quality feedback passes through a table of stored texts in both directions.
 */
#include "core/TranscriptionProcessingMetadata.h"

#include "core/JsonFields.h"
#include "core/RawValueTable.h"

#include <array>
#include <utility>

namespace {
// These texts are what qualityFeedback holds in stored records; after a change to one, records
// with the old text would fail to load as unknown feedback.
const RawValueTable kFeedback(std::array<std::pair<TranscriptionQualityFeedback, const char*>, 3> { {
    { TranscriptionQualityFeedback::better, "Better" },
    { TranscriptionQualityFeedback::same, "Same" },
    { TranscriptionQualityFeedback::worse, "Worse" },
} });

Unexpected<Error> typeMismatch(const QString& key)
{
    return unexpected(Error(QStringLiteral("The value for \"%1\" has the wrong type.").arg(key)));
}
} // namespace

namespace TranscriptionQualityFeedbacks {

QList<TranscriptionQualityFeedback> allCases()
{
    return kFeedback.allCases();
}

QString rawValue(TranscriptionQualityFeedback feedback)
{
    return kFeedback.rawValue(feedback);
}

std::optional<TranscriptionQualityFeedback> fromRawValue(const QString& raw)
{
    return kFeedback.fromRawValue(raw);
}

} // namespace TranscriptionQualityFeedbacks

// The two booleans are written even when false, because fromJson() rejects a record without them.
QJsonObject TranscriptionProcessingMetadata::toJson() const
{
    QJsonObject object;
    auto putText = [&](const char* key, const std::optional<QString>& value) {
        if (value)
            object.insert(QLatin1String(key), *value);
    };
    auto putNumber = [&](const char* key, const std::optional<double>& value) {
        if (value)
            object.insert(QLatin1String(key), *value);
    };
    putText("transcriptionProvider", transcriptionProvider);
    putText("transcriptionModel", transcriptionModel);
    putText("enhancementProvider", enhancementProvider);
    putText("enhancementModel", enhancementModel);
    if (audioByteCount)
        object.insert(QStringLiteral("audioByteCount"), *audioByteCount);
    putNumber("recordingDuration", recordingDuration);
    putNumber("transcriptionLatency", transcriptionLatency);
    putNumber("enhancementLatency", enhancementLatency);
    putNumber("textInsertionLatency", textInsertionLatency);
    putNumber("totalLatency", totalLatency);
    object.insert(QStringLiteral("usedFallback"), usedFallback);
    putText("fallbackReason", fallbackReason);
    object.insert(QStringLiteral("userEdited"), userEdited);
    if (qualityFeedback)
        object.insert(QStringLiteral("qualityFeedback"), TranscriptionQualityFeedbacks::rawValue(*qualityFeedback));
    return object;
}

// Keys that are not looked up here are ignored, so extra fields do not make a record fail.
Expected<TranscriptionProcessingMetadata> TranscriptionProcessingMetadata::fromJson(const QJsonObject& object)
{
    TranscriptionProcessingMetadata metadata;

    // Returns false only for a value of another type; a missing or null key succeeds and leaves
    // the target unset.
    auto readNumber = [&](const char* key, std::optional<double>& target) -> bool {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return true;
        if (!value.isDouble())
            return false;
        target = value.toDouble();
        return true;
    };

    // The pointers lead into the local metadata, so each successful read fills its field directly.
    // A field added to the record needs a row here or in the numbers table as well as a line in
    // toJson().
    const std::array<std::pair<const char*, std::optional<QString>*>, 5> texts { {
        { "transcriptionProvider", &metadata.transcriptionProvider },
        { "transcriptionModel", &metadata.transcriptionModel },
        { "enhancementProvider", &metadata.enhancementProvider },
        { "enhancementModel", &metadata.enhancementModel },
        { "fallbackReason", &metadata.fallbackReason },
    } };
    for (const auto& [key, target] : texts) {
        if (!JsonFields::readOptionalString(object, key, *target))
            return typeMismatch(QLatin1String(key));
    }
    const std::array<std::pair<const char*, std::optional<double>*>, 5> numbers { {
        { "recordingDuration", &metadata.recordingDuration },
        { "transcriptionLatency", &metadata.transcriptionLatency },
        { "enhancementLatency", &metadata.enhancementLatency },
        { "textInsertionLatency", &metadata.textInsertionLatency },
        { "totalLatency", &metadata.totalLatency },
    } };
    for (const auto& [key, target] : numbers) {
        if (!readNumber(key, *target))
            return typeMismatch(QLatin1String(key));
    }

    const QJsonValue byteCount = object.value(QStringLiteral("audioByteCount"));
    if (!byteCount.isUndefined() && !byteCount.isNull()) {
        // A number that is not a 64-bit integer (a fraction, or beyond the range) has the wrong type.
        const qint64 exact = byteCount.toInteger();
        // For 1.5, toInteger() falls back to 0, which differs from 1.5, so the value is rejected.
        // The type check is needed as well: a string gives 0 from both conversions and would
        // otherwise pass as a count of zero.
        if (!byteCount.isDouble() || static_cast<double>(exact) != byteCount.toDouble())
            return typeMismatch(QStringLiteral("audioByteCount"));
        metadata.audioByteCount = exact;
    }

    // Unlike the fields above, these two are required: null counts as missing, and a number such
    // as 1 is not taken for true.
    for (const auto& [key, target] :
        { std::pair { "usedFallback", &metadata.usedFallback }, std::pair { "userEdited", &metadata.userEdited } }) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return unexpected(Error(QStringLiteral("The required value \"%1\" is missing.").arg(QLatin1String(key))));
        if (!value.isBool())
            return typeMismatch(QLatin1String(key));
        *target = value.toBool();
    }

    const QJsonValue feedback = object.value(QStringLiteral("qualityFeedback"));
    if (!feedback.isUndefined() && !feedback.isNull()) {
        const auto parsed = TranscriptionQualityFeedbacks::fromRawValue(feedback.toString());
        // toString() gives an empty text for a value that is not a string, so such a value fails
        // here and the message shows empty quotes. Matching is exact: "better" is refused where
        // "Better" is accepted.
        if (!feedback.isString() || !parsed)
            return unexpected(Error(QStringLiteral("Unknown quality feedback \"%1\".").arg(feedback.toString())));
        metadata.qualityFeedback = parsed;
    }
    return metadata;
}
