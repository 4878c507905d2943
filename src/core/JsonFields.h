#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// Reading optional fields of stored JSON records, where a wrong type makes the record unreadable.
namespace JsonFields {

// A string, or nothing for a missing or null key; false for any other type.
inline bool readOptionalString(const QJsonObject& object, const char* key, std::optional<QString>& target)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    target = value.toString();
    return true;
}

} // namespace JsonFields
