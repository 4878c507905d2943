#include "services/memory/Note.h"

#include "core/Identifiers.h"

#include <QJsonArray>

namespace {

const QString kNoteIdKey = QStringLiteral("id");
const QString kNoteTextKey = QStringLiteral("text");
const QString kNoteIsCompletedKey = QStringLiteral("isCompleted");
const QString kNoteTypeKey = QStringLiteral("type");
const QString kNoteTitleKey = QStringLiteral("title");
const QString kNoteContentKey = QStringLiteral("content");
const QString kNoteItemsKey = QStringLiteral("items");
const QString kNoteDateCreatedKey = QStringLiteral("dateCreated");
const QString kNoteDateModifiedKey = QStringLiteral("dateModified");
const QString kNoteIsFavoriteKey = QStringLiteral("isFavorite");
const QString kNoteTagsKey = QStringLiteral("tags");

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
            { kNoteIdKey, Identifiers::uuidString(item.id) },
            { kNoteTextKey, item.text },
            { kNoteIsCompletedKey, item.isCompleted },
            { kNoteTypeKey, noteItemTypeRawValue(item.type) },
        });
    }
    return QJsonObject {
        { kNoteIdKey, Identifiers::uuidString(id) },
        { kNoteTitleKey, title },
        { kNoteContentKey, content },
        { kNoteItemsKey, itemArray },
        { kNoteDateCreatedKey, noteDateValue(dateCreated, dates) },
        { kNoteDateModifiedKey, noteDateValue(dateModified, dates) },
        { kNoteIsFavoriteKey, isFavorite },
        { kNoteTagsKey, QJsonArray::fromStringList(tags) },
    };
}

std::optional<Note> Note::fromJson(const QJsonObject& object, DateForm dates)
{
    Note note;
    const auto id = noteUuidFrom(object.value(kNoteIdKey));
    const QJsonValue title = object.value(kNoteTitleKey);
    const QJsonValue content = object.value(kNoteContentKey);
    const QJsonValue items = object.value(kNoteItemsKey);
    const auto created = noteDateFrom(object.value(kNoteDateCreatedKey), dates);
    const auto modified = noteDateFrom(object.value(kNoteDateModifiedKey), dates);
    const QJsonValue favorite = object.value(kNoteIsFavoriteKey);
    const QJsonValue tags = object.value(kNoteTagsKey);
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
        const auto itemId = noteUuidFrom(item.value(kNoteIdKey));
        const QJsonValue text = item.value(kNoteTextKey);
        const QJsonValue completed = item.value(kNoteIsCompletedKey);
        const auto type = noteItemTypeFromRawValue(item.value(kNoteTypeKey).toString());
        if (!value.isObject() || !itemId || !text.isString() || !completed.isBool()
            || !item.value(kNoteTypeKey).isString() || !type)
            return std::nullopt;
        note.items.append({ *itemId, text.toString(), completed.toBool(), *type });
    }
    return note;
}
