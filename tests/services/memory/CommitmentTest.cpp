#include "services/memory/Commitment.h"

#include "core/Identifiers.h"
#include "support/QtPrinters.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

QJsonObject parsedObject(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A task with every optional field set; its completion date stays while it is open, as a stored one may.
Commitment fullCommitment()
{
    Commitment c;
    c.id = QUuid::fromString(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}"));
    c.title = QStringLiteral("Renew the car insurance");
    c.rawSentence = QStringLiteral("I need to renew the car insurance by Friday.");
    c.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15), Qt::UTC);
    c.lastMentionedAt = QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0), Qt::UTC);
    c.dueHint = QDateTime(QDate(2026, 3, 6), QTime(5, 0, 0), Qt::UTC);
    c.status = CommitmentStatus::open;
    c.completedAt = QDateTime(QDate(2026, 3, 4), QTime(18, 45, 1), Qt::UTC);
    c.completionSentence = QStringLiteral("Renewed the car insurance.");
    c.keywords = { QStringLiteral("renew"), QStringLiteral("car"), QStringLiteral("insurance") };
    c.person = QStringLiteral("Anna");
    c.context = QStringLiteral("car");
    c.priority = CommitmentPriority::high;
    c.confidence = 0.85;
    c.sourceEntryID = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d}"));
    return c;
}

TEST(CommitmentTest, MissingOrNullOptionalKeysTakeTheirDefaults)
{
    const char* cases[] = {
        R"({"id":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","title":"Call Anna","rawSentence":"I'll call Anna.",
            "createdAt":700000000.5})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","title":"Call Anna","rawSentence":"I'll call Anna.",
            "createdAt":700000000.5,"status":null,"priority":null,"keywords":null,"confidence":null,
            "dueHint":null,"person":null,"sourceEntryID":null,"unknownKey":[1,2]})",
    };
    for (const char* json : cases) {
        QString error;
        const auto decoded = decodeCommitment(parsedObject(json), CommitmentDateStyle::referenceSeconds, &error);
        ASSERT_TRUE(decoded) << json << error.toStdString();
        EXPECT_EQ(Identifiers::uuidString(decoded->id), QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"));
        EXPECT_EQ(decoded->createdAt, Identifiers::referenceDate().addMSecs(700000000500));
        EXPECT_EQ(decoded->lastMentionedAt, decoded->createdAt);
        EXPECT_EQ(decoded->status, CommitmentStatus::open);
        EXPECT_EQ(decoded->priority, CommitmentPriority::normal);
        EXPECT_EQ(decoded->confidence, 1.0);
        EXPECT_TRUE(decoded->keywords.isEmpty());
        EXPECT_FALSE(decoded->dueHint || decoded->completedAt || decoded->completionSentence || decoded->person
            || decoded->context || decoded->sourceEntryID);
    }
}

TEST(CommitmentTest, AnyUnreadableRecordMakesTheListUnreadable)
{
    const QJsonObject valid = encodeCommitment(fullCommitment(), CommitmentDateStyle::referenceSeconds);
    const QList<std::pair<const char*, QJsonValue>> changes {
        { "id", QJsonValue::Undefined },
        { "id", QJsonValue::Null },
        { "id", QStringLiteral("6f1c2a3b4d5e4f608a7b9c0d1e2f3a4b") },
        { "id", QStringLiteral("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4}") },
        { "title", QJsonValue::Undefined },
        { "title", 12 },
        { "rawSentence", QJsonValue::Null },
        { "createdAt", QJsonValue::Undefined },
        { "createdAt", QStringLiteral("2026-03-01T09:30:15Z") },
        { "lastMentionedAt", true },
        { "dueHint", QStringLiteral("tomorrow") },
        { "status", QStringLiteral("done") },
        { "status", QStringLiteral("Open") },
        { "priority", QStringLiteral("urgent") },
        { "priority", 2 },
        { "confidence", QStringLiteral("0.9") },
        { "keywords", QJsonArray { QStringLiteral("car"), 3 } },
        { "keywords", QStringLiteral("car") },
        { "completionSentence", QJsonObject {} },
        { "person", 1 },
        { "context", QJsonArray {} },
        { "sourceEntryID", QStringLiteral("not-a-uuid") },
    };
    for (const auto& [key, value] : changes) {
        QJsonObject changed = valid;
        if (value.isUndefined())
            changed.remove(QLatin1String(key));
        else
            changed.insert(QLatin1String(key), value);
        QString error;
        EXPECT_FALSE(decodeCommitments(QJsonArray { valid, changed }, CommitmentDateStyle::referenceSeconds, &error))
            << key << " = " << QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(key))) << error.toStdString();
    }
    EXPECT_FALSE(decodeCommitments(QJsonObject {}, CommitmentDateStyle::referenceSeconds));
    EXPECT_FALSE(decodeCommitments(QJsonArray { valid, 4 }, CommitmentDateStyle::referenceSeconds));
    EXPECT_EQ(decodeCommitments(QJsonArray {}, CommitmentDateStyle::referenceSeconds), QList<Commitment> {});
}

TEST(CommitmentTest, WritesOnlyTheValuesItHolds)
{
    Commitment bare = fullCommitment();
    bare.dueHint.reset();
    bare.completedAt.reset();
    bare.completionSentence.reset();
    bare.person.reset();
    bare.context.reset();
    bare.sourceEntryID.reset();
    const QJsonObject object = encodeCommitment(bare, CommitmentDateStyle::referenceSeconds);
    QStringList keys = object.keys();
    keys.sort();
    EXPECT_EQ(keys,
        QStringList({ "confidence", "createdAt", "id", "keywords", "lastMentionedAt", "priority", "rawSentence",
            "status", "title" }));
    EXPECT_EQ(object.value(QStringLiteral("id")).toString(), QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"));
    EXPECT_EQ(object.value(QStringLiteral("status")).toString(), QStringLiteral("open"));
    EXPECT_EQ(object.value(QStringLiteral("priority")).toString(), QStringLiteral("high"));
    EXPECT_EQ(
        object.value(QStringLiteral("createdAt")).toDouble(), Identifiers::secondsSinceReferenceDate(bare.createdAt));
}

TEST(CommitmentTest, EncodingAndDecodingGiveTheSameTaskInBothDateStyles)
{
    Commitment withMilliseconds = fullCommitment();
    withMilliseconds.createdAt = withMilliseconds.createdAt.addMSecs(123);
    withMilliseconds.status = CommitmentStatus::dismissed;
    for (const Commitment& original : { fullCommitment(), withMilliseconds }) {
        const QJsonArray stored = encodeCommitments({ original }, CommitmentDateStyle::referenceSeconds);
        const QByteArray bytes = QJsonDocument(stored).toJson(QJsonDocument::Compact);
        EXPECT_EQ(decodeCommitments(QJsonDocument::fromJson(bytes).array(), CommitmentDateStyle::referenceSeconds),
            QList<Commitment> { original });
    }

    // The export writes whole seconds with "Z".
    const QJsonObject exported = encodeCommitment(fullCommitment(), CommitmentDateStyle::iso8601);
    EXPECT_EQ(exported.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2026-03-01T09:30:15Z"));
    EXPECT_EQ(exported.value(QStringLiteral("completedAt")).toString(), QStringLiteral("2026-03-04T18:45:01Z"));
    EXPECT_EQ(decodeCommitment(exported, CommitmentDateStyle::iso8601), fullCommitment());
    QJsonObject zoneless = exported;
    zoneless.insert(QStringLiteral("createdAt"), QStringLiteral("2026-03-01T09:30:15"));
    EXPECT_FALSE(decodeCommitment(zoneless, CommitmentDateStyle::iso8601));
}

// The proposal editor notices an edit by comparing values of the same proposal.
TEST(CommitmentTest, AnEditedProposalIsAnotherValue)
{
    const CommitmentProposal proposal { QUuid::createUuid(), QStringLiteral("call Anna"), QStringLiteral("Anna"), {},
        std::nullopt, CommitmentPriority::normal, 0.8, QStringLiteral("I'll call Anna."), std::nullopt,
        QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC) };
    CommitmentProposal edited = proposal;
    EXPECT_EQ(edited, proposal);
    edited.task = QStringLiteral("call Anna back");
    EXPECT_NE(edited, proposal);
}

} // namespace
