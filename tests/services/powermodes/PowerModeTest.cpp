/*
 * Checks how a PowerMode value turns into JSON and back, which malformed objects it refuses, how
 * it compares, and what the built-in presets hold. A fixed, fully filled profile is the shared
 * starting point: most cases serialize it, alter one key or field in a fresh copy, decode again
 * and compare with the original. The outcome is read through hasValue() before value() is touched,
 * so a failed decode ends the case with its error or key name. Two date encodings run through the
 * code, seconds as numbers for the store and ISO text for the backup, and a reader must be given
 * the one the writer used.
 */
#include "services/powermodes/PowerMode.h"

#include "core/Identifiers.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Sets all six optional fields, so each of their keys appears in the JSON and can be taken away
// one at a time. Each call builds a new value, which lets a case change its copy without touching
// the profile it compares against.
PowerMode fullProfile()
{
    PowerMode m;
    // Given in lower case on purpose: the stored form is expected in upper case and without
    // braces, so the writer has to convert it.
    m.id = QUuid::fromString(QStringLiteral("6f1c2a9e-0b7d-4c55-9a43-1e2f3a4b5c6d"));
    m.name = "Release notes";
    m.emoji = "🚀";
    m.isEnabled = false;
    m.priority = -7;
    m.appBundleIdentifiers = { "com.example.editor", "com.example.Other" };
    m.websitePatterns = { "*.example.org" };
    m.useWhisper = true;
    m.whisperModelSize = "small";
    m.cloudModelId = "groq-whisper-large-v3-turbo";
    m.preferredLanguage = "de";
    m.aiEnhancementEnabled = true;
    m.enhancementModel = "gemini-2.5-flash";
    m.customEnhancementPrompt = "Be brief.";
    m.autoSendEnabled = true;
    m.useShiftReturn = true;
    m.postTranscriptionCommand = "wc -w";
    // Both dates are UTC and fall on whole seconds, matching the backup text expected below, which
    // ends in Z and has no fraction.
    m.dateCreated = QDateTime(QDate(2025, 4, 2), QTime(8, 30, 15), Qt::UTC);
    m.dateModified = QDateTime(QDate(2026, 1, 9), QTime(23, 59, 59), Qt::UTC);
    // Above 2,147,483,647, the largest signed 32-bit value, so a count narrowed to 32 bits on the
    // way would fail the round trip.
    m.useCount = 4'000'000'000LL;
    return m;
}

// Encodes anew on each call, so cases may remove or overwrite keys in the result. Dates are
// numbers here, so it has to be decoded with referenceSeconds as well.
QJsonObject storedForm()
{
    return fullProfile().toJson(PowerMode::DateEncoding::referenceSeconds);
}

} // namespace

TEST(PowerModeTest, RoundTripsThroughBothDateForms)
{
    for (auto dates : { PowerMode::DateEncoding::referenceSeconds, PowerMode::DateEncoding::iso8601 }) {
        const PowerMode original = fullProfile();
        // Goes through real JSON text and not just a QJsonObject, so the number and string
        // formatting of the writer and parser is part of the round trip.
        const QByteArray json = QJsonDocument(original.toJson(dates)).toJson();
        const auto decoded = PowerMode::fromJson(QJsonDocument::fromJson(json).object(), dates);
        ASSERT_TRUE(decoded.hasValue()) << decoded.error().message.toStdString();
        EXPECT_EQ(decoded.value(), original);
    }
    const QJsonObject store = storedForm();
    // A round trip alone would accept any format that reader and writer agree on. These checks pin
    // the exact outside form: upper-case id, numeric store dates, ISO backup dates.
    EXPECT_EQ(store.value("id").toString(), "6F1C2A9E-0B7D-4C55-9A43-1E2F3A4B5C6D");
    EXPECT_DOUBLE_EQ(
        store.value("dateCreated").toDouble(), Identifiers::secondsSinceReferenceDate(fullProfile().dateCreated));
    const QJsonObject backup = fullProfile().toJson(PowerMode::DateEncoding::iso8601);
    EXPECT_EQ(backup.value("dateModified").toString(), "2026-01-09T23:59:59Z");
}

TEST(PowerModeTest, OptionalKeysMayBeMissingOrNullAndStayOmitted)
{
    const QStringList optionalKeys = { "whisperModelSize", "cloudModelId", "preferredLanguage", "enhancementModel",
        "customEnhancementPrompt", "postTranscriptionCommand" };
    for (const QString& key : optionalKeys) {
        // An absent key and an explicit null are two spellings of the same unset value, and both
        // must decode to it.
        for (bool asNull : { false, true }) {
            QJsonObject object = storedForm();
            if (asNull)
                object.insert(key, QJsonValue::Null);
            else
                object.remove(key);
            const auto decoded = PowerMode::fromJson(object, PowerMode::DateEncoding::referenceSeconds);
            ASSERT_TRUE(decoded.hasValue()) << key.toStdString();
            const QJsonObject again = decoded.value().toJson(PowerMode::DateEncoding::referenceSeconds);
            EXPECT_FALSE(again.contains(key)) << key.toStdString();
            // One key fewer than the full form proves that the unset field is left out, not
            // written as null, and that no other key was lost or added with it.
            EXPECT_EQ(again.size(), storedForm().size() - 1);
        }
    }
}

// Each case spoils one key of an otherwise valid object, so a failure can be traced to that key
// alone. No value is coerced: 1 is not a bool, "80" is not a number, and 1.5 is not a whole
// priority.
TEST(PowerModeTest, MissingOrMistypedRequiredKeyFailsTheProfileAndItsList)
{
    struct Case
    {
        const char* key;
        QJsonValue value; // Undefined: key removed
    };
    const Case cases[] = {
        { "useShiftReturn", QJsonValue::Undefined }, { "id", QJsonValue::Undefined },
        { "appBundleIdentifiers", QJsonValue::Undefined }, { "useCount", QJsonValue::Undefined },
        { "dateModified", QJsonValue::Undefined }, { "isEnabled", 1 }, { "priority", "80" }, { "priority", 1.5 },
        { "websitePatterns", QJsonArray { "*.a.com", 3 } }, { "id", "not-a-uuid" },
        { "dateCreated", "2025-04-02T08:30:15Z" }, // text where the store keeps numbers
        { "dateModified", 1e300 }, // no date that far out
        { "cloudModelId", 12 }, // optional keys may be absent or null, not of another type
    };
    for (const Case& c : cases) {
        QJsonObject object = storedForm();
        if (c.value.isUndefined())
            object.remove(c.key);
        else
            object.insert(c.key, c.value);
        EXPECT_FALSE(PowerMode::fromJson(object, PowerMode::DateEncoding::referenceSeconds).hasValue()) << c.key;

        // The valid profile comes first and the spoiled one second. The whole list must still
        // fail, so a bad entry is neither skipped nor cut off with the good ones returned.
        const QJsonArray list { storedForm(), object };
        EXPECT_FALSE(PowerMode::decodeList(list, PowerMode::DateEncoding::referenceSeconds).hasValue()) << c.key;
    }
}

// The lenient side of decoding: the id parses in either case, -7.0 counts as the integer -7,
// whereas 1.5 is refused above, and an unknown key is ignored. Equality with the full profile
// shows that none of these leaves a trace.
TEST(PowerModeTest, AcceptsLowerCaseIdsWholeNumberDoublesAndUnknownKeys)
{
    QJsonObject object = storedForm();
    object.insert("id", "6f1c2a9e-0b7d-4c55-9a43-1e2f3a4b5c6d");
    object.insert("priority", -7.0);
    object.insert("somethingNew", true);
    const auto decoded = PowerMode::fromJson(object, PowerMode::DateEncoding::referenceSeconds);
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().message.toStdString();
    EXPECT_EQ(decoded.value(), fullProfile());
}

// The round-trip checks rest on this operator. If it compared ids alone, they would pass even when
// a field was lost, so here the id stays equal while the count, or the presence of an optional,
// differs.
TEST(PowerModeTest, EqualityComparesEveryFieldNotJustTheId)
{
    PowerMode counted = fullProfile();
    counted.useCount += 1;
    EXPECT_NE(counted, fullProfile());
    PowerMode unset = fullProfile();
    unset.postTranscriptionCommand.reset();
    EXPECT_NE(unset, fullProfile());
    EXPECT_EQ(fullProfile(), fullProfile());
}

TEST(PowerModeTest, BuiltInProfiles)
{
    TestEnvironment env;
    const QList<PowerMode>& presets = PowerMode::presets();
    // Has to stop the test on a mismatch, because the loop below indexes presets 0 to 4.
    ASSERT_EQ(presets.size(), 5);
    QStringList names;
    for (const PowerMode& m : presets)
        names << m.name;
    EXPECT_EQ(names,
        (QStringList { "Slack Messages", "Code & Technical", "Email & Documents", "Quick Notes", "Social Media" }));

    // Rows are matched to presets by position, in the order of the names checked above, so
    // reordering the presets means reordering this table too. Each row sets either size or cloud
    // and leaves the other empty.
    struct Expectation
    {
        qint64 priority;
        std::optional<QString> size;
        std::optional<QString> cloud;
        bool enhancement;
        bool autoSend;
        int websites;
    };
    const QString turbo = "groq-whisper-large-v3-turbo";
    const Expectation expected[] = {
        { 80, std::nullopt, turbo, true, true, 1 },
        { 90, std::nullopt, turbo, true, false, 2 },
        { 70, "base", std::nullopt, true, false, 3 },
        { 40, "tiny", std::nullopt, false, false, 0 },
        { 60, std::nullopt, turbo, true, true, 4 },
    };
    for (int i = 0; i < 5; ++i) {
        const PowerMode& m = presets[i];
        SCOPED_TRACE(m.name.toStdString());
        EXPECT_EQ(m.priority, expected[i].priority);
        EXPECT_EQ(m.whisperModelSize, expected[i].size);
        EXPECT_EQ(m.cloudModelId, expected[i].cloud);
        EXPECT_EQ(m.aiEnhancementEnabled, expected[i].enhancement);
        // The enhancement flag and its two settings go together: four presets have a model and a
        // prompt, while Quick Notes has the flag off and neither of them.
        EXPECT_EQ(m.enhancementModel.has_value(), expected[i].enhancement);
        EXPECT_EQ(m.customEnhancementPrompt.has_value(), expected[i].enhancement);
        EXPECT_EQ(m.autoSendEnabled, expected[i].autoSend);
        EXPECT_EQ(m.websitePatterns.size(), expected[i].websites);
        EXPECT_TRUE(m.isEnabled && m.useWhisper && !m.useShiftReturn);
        // An optional used as a condition tests presence, not content, so even an empty string
        // stored here would fail.
        EXPECT_FALSE(m.preferredLanguage || m.postTranscriptionCommand);
        EXPECT_EQ(m.useCount, 0);
        EXPECT_FALSE(m.id.isNull());
        EXPECT_EQ(m.dateCreated, m.dateModified);
        // Stored profiles must decode again.
        EXPECT_TRUE(PowerMode::fromJson(
            m.toJson(PowerMode::DateEncoding::referenceSeconds), PowerMode::DateEncoding::referenceSeconds)
                        .hasValue());
    }
    // filter() with a string looks for that substring, so "*" is a literal star here and not a
    // wildcard that would match all three patterns.
    EXPECT_EQ(presets[2].websitePatterns.filter("*").size(), 1); // two exact mail hosts, one wildcard
    EXPECT_TRUE(presets[0].appBundleIdentifiers.contains("com.tinyspeck.slackmacgap"));
    EXPECT_TRUE(presets[2].appBundleIdentifiers.contains("com.apple.mail"));
    // Built once: the identifiers stay fixed.
    EXPECT_EQ(PowerMode::presets()[3].id, presets[3].id);
}
