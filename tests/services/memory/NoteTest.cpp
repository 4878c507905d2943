#include "services/memory/Note.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

Note sampleNote()
{
    return Note { QUuid::fromString(QStringLiteral("6f1c2a4e-0b7d-4e8a-9c3f-2d5e6a7b8c9d")), "Groceries", "for Sunday",
        { NoteItem { QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")), "milk", true,
            NoteItemType::numbered } },
        QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 250), Qt::UTC),
        QDateTime(QDate(2026, 1, 2), QTime(4, 5, 6), Qt::UTC), true, { "home", "weekly" } };
}

TEST(NoteJson, StoredFormKeepsSecondsSince2001AndUpperCaseIds)
{
    const Note note = sampleNote();
    const QJsonObject object = note.toJson(Note::DateForm::referenceSeconds);
    EXPECT_EQ(object.keys(),
        QStringList({ "content", "dateCreated", "dateModified", "id", "isFavorite", "items", "tags", "title" }));
    EXPECT_EQ(object.value("id").toString(), "6F1C2A4E-0B7D-4E8A-9C3F-2D5E6A7B8C9D");
    // 2026-01-02 03:04:05.25 UTC, fraction kept.
    EXPECT_DOUBLE_EQ(object.value("dateCreated").toDouble(), 789015845.25);
    const QJsonObject item = object.value("items").toArray().first().toObject();
    EXPECT_EQ(item.value("type").toString(), "numbered");
    EXPECT_EQ(Note::fromJson(object, Note::DateForm::referenceSeconds), note);
}

TEST(NoteJson, EveryKeyIsRequiredAndABadValueRefusesTheNote)
{
    const QJsonObject good = sampleNote().toJson(Note::DateForm::referenceSeconds);
    const QJsonObject goodItem = good.value("items").toArray().first().toObject();
    const auto withItem = [&good](const QString& key, const QJsonValue& value) {
        QJsonObject item = good.value("items").toArray().first().toObject();
        item.insert(key, value);
        QJsonObject note = good;
        note.insert("items", QJsonArray { item });
        return note;
    };
    QJsonObject lowerCaseId = good;
    lowerCaseId.insert("id", "6f1c2a4e-0b7d-4e8a-9c3f-2d5e6a7b8c9d");
    QJsonObject extraKey = good;
    extraKey.insert("colour", "blue");
    EXPECT_TRUE(Note::fromJson(lowerCaseId, Note::DateForm::referenceSeconds));
    EXPECT_TRUE(Note::fromJson(extraKey, Note::DateForm::referenceSeconds));

    struct Case
    {
        const char* what;
        QJsonObject note;
    };
    QList<Case> cases;
    for (const QString& key : good.keys()) {
        QJsonObject missing = good;
        missing.remove(key);
        cases.append({ "a note key missing", missing });
        QJsonObject null = good;
        null.insert(key, QJsonValue::Null);
        cases.append({ "a null note value", null });
    }
    for (const QString& key : goodItem.keys()) {
        QJsonObject item = goodItem;
        item.remove(key);
        QJsonObject note = good;
        note.insert("items", QJsonArray { item });
        cases.append({ "an item key missing", note });
    }
    QJsonObject textDate = good;
    textDate.insert("dateCreated", "2026-01-02T03:04:05Z");
    cases.append({ "a date as text in the stored form", textDate });
    QJsonObject badId = good;
    badId.insert("id", "not-a-uuid");
    cases.append({ "an id that does not parse", badId });
    cases.append({ "an unknown item type", withItem("type", "dash") });
    cases.append({ "a completion as text", withItem("isCompleted", "true") });
    for (const Case& c : cases)
        EXPECT_FALSE(Note::fromJson(c.note, Note::DateForm::referenceSeconds))
            << c.what << ": " << QJsonDocument(c.note).toJson(QJsonDocument::Compact).constData();
}

} // namespace
