/*
 * Lets GoogleTest print Qt strings, lists, ids and geometry readably in failure messages: it finds
 * a PrintTo overload through the argument's type, so these stand in the global namespace beside
 * the Qt types.
 */
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <ostream>

// Readable GoogleTest output for Qt text values.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << "{ ";
    // The index picks the separator: items a and b print as { "a", "b" }.
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *os << " }";
}

inline void PrintTo(const QUuid& id, std::ostream* os)
{
    *os << id.toString(QUuid::WithoutBraces).toStdString();
}

inline void PrintTo(const QPoint& point, std::ostream* os)
{
    *os << '(' << point.x() << ", " << point.y() << ')';
}

inline void PrintTo(const QRect& rect, std::ostream* os)
{
    *os << '(' << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height() << ')';
}

// Window geometry in the messages of assertions.
inline std::ostream& operator<<(std::ostream& os, const QRect& rect)
{
    PrintTo(rect, &os);
    return os;
}
