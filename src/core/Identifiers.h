#pragma once

#include <QDateTime>
#include <QString>
#include <QList>
#include <QSet>
#include <QUuid>
#include <cmath>
#include <optional>

// UUID texts are upper-case; stored numeric dates count seconds from 2001-01-01 00:00:00 UTC.
namespace Identifiers {

inline QString uuidString(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

inline QString newUuidString()
{
    return uuidString(QUuid::createUuid());
}

inline QDateTime referenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

inline double secondsSinceReferenceDate(const QDateTime& moment)
{
    return static_cast<double>(referenceDate().msecsTo(moment)) / 1000.0;
}

// Stored numbers farther from the reference date than this (about 31 million years) are no dates.
inline constexpr double kMaxReferenceSeconds = 1e15;

// Nothing for a number that is not finite or lies out of that range.
inline std::optional<QDateTime> dateFromReferenceSeconds(double seconds)
{
    if (!(std::abs(seconds) <= kMaxReferenceSeconds))
        return std::nullopt;
    const QDateTime moment = referenceDate().addMSecs(std::llround(seconds * 1000.0));
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

// A stored list edited by hand can hold one id twice, and a view would then change or delete the one
// entry through the other: each repeat gets an id of its own. True when one did.
template<typename Entry>
bool giveRepeatedIdsTheirOwn(QList<Entry>& entries)
{
    QSet<QUuid> seen;
    bool renamed = false;
    for (Entry& entry : entries) {
        if (seen.contains(entry.id)) {
            entry.id = QUuid::createUuid();
            renamed = true;
        }
        seen.insert(entry.id);
    }
    return renamed;
}

// ISO-8601 with whole seconds and "Z".
inline QString iso8601(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace Identifiers
