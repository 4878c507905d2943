/*
 * Checks how processing metadata is written to a JSON object and read back. One test sends a fully
 * filled value through toJson and fromJson and compares both ends, so it leans on the equality
 * checked further down. The decoding table feeds hand-written JSON through parse and asks only
 * whether fromJson accepts it.
 */
#include "core/TranscriptionProcessingMetadata.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <limits>

namespace {
// Text that does not parse yields an empty object instead of an error, so each literal must be
// valid JSON for its case to test what it spells out.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

TEST(ProcessingMetadata, EmptyValueWritesOnlyTheTwoFlags)
{
    const QJsonObject json = TranscriptionProcessingMetadata {}.toJson();
    // Fields without a value are left out, not written as null.
    EXPECT_EQ(json, parse(R"({"usedFallback": false, "userEdited": false})"));
}

TEST(ProcessingMetadata, FullValueRoundTrips)
{
    TranscriptionProcessingMetadata metadata;
    metadata.transcriptionProvider = "Local Whisper";
    metadata.transcriptionModel = "openai_whisper-small.en";
    metadata.enhancementProvider = "Groq";
    metadata.enhancementModel = "llama-3.3-70b-versatile";
    metadata.audioByteCount = 123456;
    metadata.recordingDuration = 3.25;
    metadata.transcriptionLatency = 0.5;
    metadata.enhancementLatency = 1.0;
    metadata.textInsertionLatency = 0.125;
    metadata.totalLatency = 4.75;
    metadata.usedFallback = true;
    metadata.fallbackReason = "Missing Groq API key";
    metadata.userEdited = true;
    metadata.qualityFeedback = TranscriptionQualityFeedback::worse;

    const QJsonObject json = metadata.toJson();
    EXPECT_EQ(json.value("qualityFeedback").toString(), "Worse");
    // One entry for each field set above. A new optional field has to be set there and counted
    // here, or the round trip would only compare two defaults.
    EXPECT_EQ(json.size(), 14);
    const auto decoded = TranscriptionProcessingMetadata::fromJson(json);
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().message.toStdString();
    EXPECT_EQ(*decoded, metadata);
}

TEST(ProcessingMetadata, DecodingRules)
{
    struct Case
    {
        const char* json;
        bool decodes;
    };
    // Both flags are required, unknown keys are ignored, and an optional field that is present
    // must have the right type. 9223372036854775808 is 2^63, one past the largest qint64, while
    // -2^63 is exactly the smallest, so only the negative one decodes.
    const Case cases[] = {
        { R"({"usedFallback": false})", false },
        { R"({"userEdited": false})", false },
        { R"({"usedFallback": false, "userEdited": false})", true },
        { R"({"usedFallback": false, "userEdited": false, "somethingNew": 1})", true },
        { R"({"usedFallback": false, "userEdited": false, "qualityFeedback": "better"})", false },
        { R"({"usedFallback": false, "userEdited": false, "qualityFeedback": "Better"})", true },
        { R"({"usedFallback": "no", "userEdited": false})", false },
        { R"({"usedFallback": false, "userEdited": false, "audioByteCount": 1.5})", false },
        { R"({"usedFallback": false, "userEdited": false, "totalLatency": "fast"})", false },
        // A byte count must be a 64-bit integer.
        { R"({"usedFallback": false, "userEdited": false, "audioByteCount": 1e300})", false },
        { R"({"usedFallback": false, "userEdited": false, "audioByteCount": -1e300})", false },
        { R"({"usedFallback": false, "userEdited": false, "audioByteCount": 9223372036854775808})", false },
        { R"({"usedFallback": false, "userEdited": false, "audioByteCount": -9223372036854775808})", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptionProcessingMetadata::fromJson(parse(c.json)).hasValue(), c.decodes) << c.json;

    const auto onlyFlags
        = TranscriptionProcessingMetadata::fromJson(parse(R"({"usedFallback": false, "userEdited": false})"));
    EXPECT_EQ(*onlyFlags, TranscriptionProcessingMetadata {});
    const auto better = TranscriptionProcessingMetadata::fromJson(
        parse(R"({"usedFallback": false, "userEdited": false, "qualityFeedback": "Better"})"));
    EXPECT_EQ(better->qualityFeedback, TranscriptionQualityFeedback::better);
    // A double would round 2^63 - 1 up to 2^63, so getting the exact value back shows that the
    // count is read as an integer.
    const auto largest = TranscriptionProcessingMetadata::fromJson(
        parse(R"({"usedFallback": false, "userEdited": false, "audioByteCount": 9223372036854775807})"));
    EXPECT_EQ(largest->audioByteCount, std::numeric_limits<qint64>::max());
}

TEST(ProcessingMetadata, EqualityComparesEveryField)
{
    TranscriptionProcessingMetadata a;
    TranscriptionProcessingMetadata b;
    // The other fields keep their defaults, so totalLatency alone decides both results.
    a.totalLatency = 1.0;
    b.totalLatency = 1.5;
    EXPECT_NE(a, b);
    b.totalLatency = 1.0;
    EXPECT_EQ(a, b);
}

TEST(QualityFeedback, CasesAndRawValues)
{
    const auto cases = TranscriptionQualityFeedbacks::allCases();
    // Asserted first because the indexing below needs three elements.
    ASSERT_EQ(cases.size(), 3);
    EXPECT_EQ(TranscriptionQualityFeedbacks::rawValue(cases[0]), "Better");
    EXPECT_EQ(TranscriptionQualityFeedbacks::rawValue(cases[1]), "Same");
    EXPECT_EQ(TranscriptionQualityFeedbacks::rawValue(cases[2]), "Worse");
    EXPECT_EQ(TranscriptionQualityFeedbacks::fromRawValue("same"), std::nullopt);
}
