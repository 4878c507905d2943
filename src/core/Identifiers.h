#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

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

inline QDateTime dateFromReferenceSeconds(double seconds)
{
    return referenceDate().addMSecs(static_cast<qint64>(seconds * 1000.0 + (seconds >= 0 ? 0.5 : -0.5)));
}

// ISO-8601 with whole seconds and "Z".
inline QString iso8601(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace Identifiers
