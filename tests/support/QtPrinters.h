#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <ostream>

// Readable GoogleTest output for Qt text values.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << "{ ";
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *os << " }";
}

// Window geometry in assertions and their messages.
inline std::ostream& operator<<(std::ostream& os, const QRect& rect)
{
    return os << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height() << ')';
}
