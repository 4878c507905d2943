/*
 * Turns lists of replacements and spellings into JSON arrays and back, with the caller choosing
 * how dates are written. A list has to be read with the same date form it was written with, since
 * the other form's JSON type is refused. Decoding passes each record's id, flag and date through
 * small helpers that return nothing on a bad value, and one bad record rejects the whole list, so
 * a caller gets either the complete list or nothing. No state is kept between calls.
 */
#include "services/text/DictionaryEntries.h"

#include "core/Identifiers.h"

#include <QJsonObject>

namespace DictionaryEntries {

namespace {

// Accepts just the 36-character hyphenated form. QUuid::fromString also reads the 38-character
// form in braces, so the length is checked as well; text it can't parse comes back as the null id
// and is refused with it.
std::optional<QUuid> decodeEntryId(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    if (id.isNull() || value.toString().size() != 36)
        return std::nullopt;
    return id;
}

// The one optional key: a record without it counts as enabled. A key that is present must hold a
// boolean, so an explicit JSON null is an error and not the default.
std::optional<bool> decodeEnabled(const QJsonObject& object)
{
    const QJsonValue value = object.value(QStringLiteral("isEnabled"));
    if (value.isUndefined())
        return true;
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

} // namespace

QJsonValue encodeDate(const QDateTime& date, DateForm form)
{
    if (form == DateForm::iso8601)
        return Identifiers::iso8601(date);
    return Identifiers::secondsSinceReferenceDate(date);
}

// Each form accepts one JSON type: a number for reference seconds, a string for ISO-8601. A
// mismatch gives nothing, with no attempt at the other form.
std::optional<QDateTime> decodeDate(const QJsonValue& value, DateForm form)
{
    if (form == DateForm::referenceSeconds) {
        if (!value.isDouble())
            return std::nullopt;
        return Identifiers::dateFromReferenceSeconds(value.toDouble());
    }
    if (!value.isString())
        return std::nullopt;
    // Read as UTC from the start: read as local time first, the clock hour that a daylight-saving
    // change skips would be no date at all.
    const QString text = value.toString();
    // Fixes the layout before slicing: in "2024-03-10T02:30:00Z" the T is at index 10 and the Z at
    // 19, which leaves the date in the first 10 characters and the time in the 8 from index 11.
    // Fractional seconds or an offset such as +01:00 change the length and are refused.
    if (text.size() != 20 || text.at(10) != QLatin1Char('T') || text.at(19) != QLatin1Char('Z'))
        return std::nullopt;
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
    // The layout alone lets through text like month 13 or hour 25; those parse to an invalid date
    // or time and stop here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

QJsonArray encodeReplacements(const QList<WordReplacement>& entries, DateForm form)
{
    QJsonArray array;
    for (const WordReplacement& entry : entries) {
        array.append(QJsonObject {
            { QStringLiteral("id"), Identifiers::uuidString(entry.id) },
            { QStringLiteral("spokenForm"), entry.spokenForm },
            { QStringLiteral("writtenForm"), entry.writtenForm },
            { QStringLiteral("caseSensitive"), entry.caseSensitive },
            { QStringLiteral("isEnabled"), entry.isEnabled },
            { QStringLiteral("dateAdded"), encodeDate(entry.dateAdded, form) },
        });
    }
    return array;
}

QJsonArray encodeSpellings(const QList<CorrectSpelling>& entries, DateForm form)
{
    QJsonArray array;
    for (const CorrectSpelling& entry : entries) {
        array.append(QJsonObject {
            { QStringLiteral("id"), Identifiers::uuidString(entry.id) },
            { QStringLiteral("word"), entry.word },
            { QStringLiteral("variations"), QJsonArray::fromStringList(entry.variations) },
            { QStringLiteral("isEnabled"), entry.isEnabled },
            { QStringLiteral("dateAdded"), encodeDate(entry.dateAdded, form) },
        });
    }
    return array;
}

// An empty array decodes to an empty list, which callers can tell apart from the nothing returned
// for a damaged one.
std::optional<QList<WordReplacement>> decodeReplacements(const QJsonValue& value, DateForm form)
{
    if (!value.isArray())
        return std::nullopt;
    QList<WordReplacement> entries;
    for (const QJsonValue& element : value.toArray()) {
        // An element that is no object yields an empty object here, so the lookups below are
        // harmless and simply find undefined values; the combined check afterwards rejects it.
        const QJsonObject object = element.toObject();
        const auto id = decodeEntryId(object.value(QStringLiteral("id")));
        const QJsonValue spoken = object.value(QStringLiteral("spokenForm"));
        const QJsonValue written = object.value(QStringLiteral("writtenForm"));
        const QJsonValue caseSensitive = object.value(QStringLiteral("caseSensitive"));
        const auto enabled = decodeEnabled(object);
        const auto date = decodeDate(object.value(QStringLiteral("dateAdded")), form);
        if (!element.isObject() || !id || !spoken.isString() || !written.isString() || !caseSensitive.isBool()
            || !enabled || !date)
            return std::nullopt;
        // Filled by position, so the order must follow the fields of WordReplacement.
        entries.append({ *id, spoken.toString(), written.toString(), caseSensitive.toBool(), *enabled, *date });
    }
    return entries;
}

std::optional<QList<CorrectSpelling>> decodeSpellings(const QJsonValue& value, DateForm form)
{
    if (!value.isArray())
        return std::nullopt;
    QList<CorrectSpelling> entries;
    for (const QJsonValue& element : value.toArray()) {
        const QJsonObject object = element.toObject();
        const auto id = decodeEntryId(object.value(QStringLiteral("id")));
        const QJsonValue word = object.value(QStringLiteral("word"));
        const QJsonValue variations = object.value(QStringLiteral("variations"));
        const auto enabled = decodeEnabled(object);
        const auto date = decodeDate(object.value(QStringLiteral("dateAdded")), form);
        if (!element.isObject() || !id || !word.isString() || !variations.isArray() || !enabled || !date)
            return std::nullopt;
        // The variations may be an empty array, but a single one that isn't a string rejects the
        // whole list, like any other bad field.
        QStringList forms;
        for (const QJsonValue& variation : variations.toArray()) {
            if (!variation.isString())
                return std::nullopt;
            forms.append(variation.toString());
        }
        entries.append({ *id, word.toString(), forms, *enabled, *date });
    }
    return entries;
}

} // namespace DictionaryEntries
