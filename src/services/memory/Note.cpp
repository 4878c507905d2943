#include "services/memory/Note.h"

#include "core/Identifiers.h"

#include <QJsonArray>

namespace {

const QString kIdKey = QStringLiteral("id");
const QString kTextKey = QStringLiteral("text");
const QString kIsCompletedKey = QStringLiteral("isCompleted");
const QString kTypeKey = QStringLiteral("type");
const QString kTitleKey = QStringLiteral("title");
const QString kContentKey = QStringLiteral("content");
const QString kItemsKey = QStringLiteral("items");
const QString kDateCreatedKey = QStringLiteral("dateCreated");
const QString kDateModifiedKey = QStringLiteral("dateModified");
const QString kIsFavoriteKey = QStringLiteral("isFavorite");
const QString kTagsKey = QStringLiteral("tags");

QString noteItemTypeRawValue(NoteItemType type)
{
    switch (type) {
    case NoteItemType::bullet:
        return QStringLiteral("bullet");
    case NoteItemType::checkbox:
        return QStringLiteral("checkbox");
    case NoteItemType::numbered:
        return QStringLiteral("numbered");
    }
    return QStringLiteral("bullet");
}

std::optional<NoteItemType> noteItemTypeFromRawValue(const QString& raw)
{
    for (NoteItemType type : { NoteItemType::bullet, NoteItemType::checkbox, NoteItemType::numbered }) {
        if (noteItemTypeRawValue(type) == raw)
            return type;
    }
    return std::nullopt;
}

QJsonValue noteDateValue(const QDateTime& date, Note::DateForm form)
{
    if (form == Note::DateForm::iso8601)
        return Identifiers::iso8601(date);
    return Identifiers::secondsSinceReferenceDate(date);
}

std::optional<QDateTime> noteDateFrom(const QJsonValue& value, Note::DateForm form)
{
    if (form == Note::DateForm::referenceSeconds)
        return value.isDouble() ? Identifiers::dateFromReferenceSeconds(value.toDouble()) : std::nullopt;
    if (!value.isString())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODate);
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

// Either case is read; the written form is upper case.
std::optional<QUuid> noteUuidFrom(const QJsonValue& value)
{
    if (!value.isString() || value.toString().size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    if (id.isNull() && value.toString() != QUuid().toString(QUuid::WithoutBraces))
        return std::nullopt;
    return id;
}

} // namespace

QJsonObject Note::toJson(DateForm dates) const
{
    QJsonArray itemArray;
    for (const NoteItem& item : items) {
        itemArray.append(QJsonObject {
            { kIdKey, Identifiers::uuidString(item.id) },
            { kTextKey, item.text },
            { kIsCompletedKey, item.isCompleted },
            { kTypeKey, noteItemTypeRawValue(item.type) },
        });
    }
    return QJsonObject {
        { kIdKey, Identifiers::uuidString(id) },
        { kTitleKey, title },
        { kContentKey, content },
        { kItemsKey, itemArray },
        { kDateCreatedKey, noteDateValue(dateCreated, dates) },
        { kDateModifiedKey, noteDateValue(dateModified, dates) },
        { kIsFavoriteKey, isFavorite },
        { kTagsKey, QJsonArray::fromStringList(tags) },
    };
}

std::optional<Note> Note::fromJson(const QJsonObject& object, DateForm dates)
{
    Note note;
    const auto id = noteUuidFrom(object.value(kIdKey));
    const QJsonValue title = object.value(kTitleKey);
    const QJsonValue content = object.value(kContentKey);
    const QJsonValue items = object.value(kItemsKey);
    const auto created = noteDateFrom(object.value(kDateCreatedKey), dates);
    const auto modified = noteDateFrom(object.value(kDateModifiedKey), dates);
    const QJsonValue favorite = object.value(kIsFavoriteKey);
    const QJsonValue tags = object.value(kTagsKey);
    if (!id || !title.isString() || !content.isString() || !items.isArray() || !created || !modified
        || !favorite.isBool() || !tags.isArray())
        return std::nullopt;
    note.id = *id;
    note.title = title.toString();
    note.content = content.toString();
    note.dateCreated = *created;
    note.dateModified = *modified;
    note.isFavorite = favorite.toBool();
    for (const QJsonValue& tag : tags.toArray()) {
        if (!tag.isString())
            return std::nullopt;
        note.tags.append(tag.toString());
    }
    for (const QJsonValue& value : items.toArray()) {
        const QJsonObject item = value.toObject();
        const auto itemId = noteUuidFrom(item.value(kIdKey));
        const QJsonValue text = item.value(kTextKey);
        const QJsonValue completed = item.value(kIsCompletedKey);
        const auto type = noteItemTypeFromRawValue(item.value(kTypeKey).toString());
        if (!value.isObject() || !itemId || !text.isString() || !completed.isBool() || !item.value(kTypeKey).isString()
            || !type)
            return std::nullopt;
        note.items.append({ *itemId, text.toString(), completed.toBool(), *type });
    }
    return note;
}
