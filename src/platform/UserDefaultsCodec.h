#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <optional>

// How the preferences file spells a value and how a stored value reads as each type. Dates and
// binary data are one-key tagged objects ({"$date": seconds since 2001-01-01} and {"$data": base64}).
// The reading rules follow what the stored settings rely on: Booleans read from numbers and strings,
// integers and doubles from numbers, Booleans and numeric strings; any other type, and a number out
// of range, reads as absent.
namespace UserDefaultsCodec {

inline const QString dateTag = QStringLiteral("$date");
inline const QString dataTag = QStringLiteral("$data");

// A one-key object whose key is `tag`.
bool isTagged(const QJsonValue& value, const QString& tag);
QJsonValue taggedDate(const QDateTime& value);
QJsonValue taggedData(const QByteArray& value);

bool toBool(const QJsonValue& stored);
qint64 toInteger(const QJsonValue& stored);
double toDouble(const QJsonValue& stored);
std::optional<QDateTime> toDate(const QJsonValue& stored);
std::optional<QByteArray> toData(const QJsonValue& stored);
std::optional<QStringList> toStringArray(const QJsonValue& stored);
// A plain JSON object, not a tagged date or data value.
std::optional<QJsonObject> toDictionary(const QJsonValue& stored);

} // namespace UserDefaultsCodec
