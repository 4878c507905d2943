#pragma once

#include "services/text/DictionaryManager.h"

#include <QJsonArray>
#include <optional>

// The JSON form of dictionary entries. The stored lists write dates as seconds since 2001-01-01,
// the export file as ISO-8601 text with whole seconds.
namespace DictionaryEntries {

enum class DateForm
{
    referenceSeconds,
    iso8601,
};

QJsonArray encodeReplacements(const QList<WordReplacement>& entries, DateForm form);
QJsonArray encodeSpellings(const QList<CorrectSpelling>& entries, DateForm form);
// Nothing when any record lacks a required key or has one of the wrong type.
std::optional<QList<WordReplacement>> decodeReplacements(const QJsonValue& value, DateForm form);
std::optional<QList<CorrectSpelling>> decodeSpellings(const QJsonValue& value, DateForm form);

std::optional<QDateTime> decodeDate(const QJsonValue& value, DateForm form);
QJsonValue encodeDate(const QDateTime& date, DateForm form);

} // namespace DictionaryEntries
