/*
 * Converts notes to and from JSON. toJson builds a QJsonObject with either date form, while
 * encodeStoredList writes the stored list straight into bytes, with dates as seconds.
 * decodeStoredList parses such an array and passes each element to fromJson, which checks every
 * field before it returns a note. The writer of the list spells its keys as literals and the
 * reader uses the constants, so a key changed in one place must be changed in the other. The
 * stored list succeeds or fails as a whole in both directions.
 */
#include "services/memory/Note.h"

#include "core/Identifiers.h"
#include "core/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <cmath>

namespace {

// Notes and their items share the names "id" and the like. Renaming a key makes lists already
// stored unreadable, because fromJson requires each of them.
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
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new type has no text.
    return QStringLiteral("bullet");
}

// Searches by the text noteItemTypeRawValue gives, so the two directions cannot disagree. A new
// type must also join the list below, or it would be written but never read back. The comparison
// is case-sensitive.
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

// A value of the other form's kind is refused, not converted: text under referenceSeconds, a
// number under iso8601.
std::optional<QDateTime> noteDateFrom(const QJsonValue& value, Note::DateForm form)
{
    if (form == Note::DateForm::referenceSeconds)
        return value.isDouble() ? Identifiers::dateFromReferenceSeconds(value.toDouble()) : std::nullopt;
    if (!value.isString())
        return std::nullopt;
    // Text without an offset is taken as local time. Text that does not parse gives an invalid
    // date, which becomes nothing here.
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODate);
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

// Either case is read; the written form is upper case.
std::optional<QUuid> noteUuidFrom(const QJsonValue& value)
{
    // 36 characters is the hyphenated form without braces: 32 hex digits and 4 hyphens.
    // QUuid::fromString would also take the form with braces, which is 38 long.
    if (!value.isString() || value.toString().size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    // fromString returns the null id for text it cannot read, so a null result counts only when
    // the text really spells the all-zero id.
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
    // A missing key gives an undefined value, which fails the same kind checks as a value of the
    // wrong kind, so absence needs no test of its own.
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
    // One tag that is not text rejects the whole note, so that a later save cannot silently drop
    // it.
    for (const QJsonValue& tag : tags.toArray()) {
        if (!tag.isString())
            return std::nullopt;
        note.tags.append(tag.toString());
    }
    for (const QJsonValue& value : items.toArray()) {
        // A value that is no object becomes an empty object here, so the lookups below stay
        // harmless until the isObject check rejects it.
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

namespace {

// The key is written without escaping, so it must be a plain literal. Callers pass `out += '{'` or
// `out += ','`, which appends the separator first and then yields the same buffer.
void appendNoteJsonKey(QByteArray& out, const char* key)
{
    out += '"';
    out += key;
    out += "\":";
}

// On false the key is already in the buffer without a value, so the caller must drop the whole
// buffer.
bool appendNoteJsonDate(QByteArray& out, const QDateTime& date)
{
    if (!date.isValid())
        return false;
    const double seconds = Identifiers::secondsSinceReferenceDate(date);
    // JSON has no text for infinity or NaN; writing one would make the whole list unreadable at
    // the next load.
    if (!std::isfinite(seconds))
        return false;
    // The shortest text that reads back as the same number, as QJsonDocument writes it.
    out += QByteArray::number(seconds, 'g', QLocale::FloatingPointShortest);
    return true;
}

} // namespace

std::optional<QByteArray> Note::encodeStoredList(const QList<Note>& notes)
{
    QByteArray out;
    // An estimate that saves reallocations, starting with the two brackets. A title of 10 and a
    // content of 90 characters add 200 + 100 * 3 / 2 = 350. Items and tags are not counted; the
    // buffer grows when they need more.
    qsizetype expected = 2;
    for (const Note& note : notes)
        expected += 200 + (note.title.size() + note.content.size()) * 3 / 2;
    out.reserve(expected);
    out += '[';
    for (qsizetype n = 0; n < notes.size(); ++n) {
        const Note& note = notes[n];
        if (n > 0)
            out += ',';
        appendNoteJsonKey(out += '{', "id");
        JsonText::appendString(out, Identifiers::uuidString(note.id));
        appendNoteJsonKey(out += ',', "title");
        JsonText::appendString(out, note.title);
        appendNoteJsonKey(out += ',', "content");
        JsonText::appendString(out, note.content);
        appendNoteJsonKey(out += ',', "items");
        out += '[';
        for (qsizetype i = 0; i < note.items.size(); ++i) {
            const NoteItem& item = note.items[i];
            if (i > 0)
                out += ',';
            appendNoteJsonKey(out += '{', "id");
            JsonText::appendString(out, Identifiers::uuidString(item.id));
            appendNoteJsonKey(out += ',', "text");
            JsonText::appendString(out, item.text);
            appendNoteJsonKey(out += ',', "isCompleted");
            out += item.isCompleted ? "true" : "false";
            appendNoteJsonKey(out += ',', "type");
            JsonText::appendString(out, noteItemTypeRawValue(item.type));
            out += '}';
        }
        out += ']';
        appendNoteJsonKey(out += ',', "dateCreated");
        // Gives up the whole list, not just this note: a list without the note would replace the
        // stored one and lose it.
        if (!appendNoteJsonDate(out, note.dateCreated))
            return std::nullopt;
        appendNoteJsonKey(out += ',', "dateModified");
        if (!appendNoteJsonDate(out, note.dateModified))
            return std::nullopt;
        appendNoteJsonKey(out += ',', "isFavorite");
        out += note.isFavorite ? "true" : "false";
        appendNoteJsonKey(out += ',', "tags");
        out += '[';
        for (qsizetype t = 0; t < note.tags.size(); ++t) {
            if (t > 0)
                out += ',';
            JsonText::appendString(out, note.tags[t]);
        }
        out += "]}";
    }
    out += ']';
    return out;
}

// An empty array gives an empty list, while nothing means unreadable. Callers must keep the two
// apart, as NotesStore sets an unreadable value aside.
std::optional<QList<Note>> Note::decodeStoredList(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Note> notes;
    const QJsonArray array = document.array();
    notes.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            return std::nullopt;
        std::optional<Note> note = fromJson(value.toObject(), DateForm::referenceSeconds);
        if (!note)
            return std::nullopt;
        notes.append(std::move(*note));
    }
    return notes;
}
