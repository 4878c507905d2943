#pragma once

#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <utility>

// The cases of an enumeration with their stored text values, in case order. Lookups by text are
// exact and case-sensitive, as every stored raw value of the system is.
template <typename Enum, std::size_t N> class RawValueTable
{
public:
    using Entry = std::pair<Enum, const char*>;

    constexpr explicit RawValueTable(std::array<Entry, N> entries)
        : m_entries(entries)
    { }

    QList<Enum> allCases() const
    {
        QList<Enum> cases;
        cases.reserve(static_cast<qsizetype>(N));
        for (const auto& entry : m_entries)
            cases.append(entry.first);
        return cases;
    }

    QString rawValue(Enum value) const
    {
        for (const auto& [candidate, text] : m_entries) {
            if (candidate == value)
                return QString::fromUtf8(text);
        }
        return {};
    }

    std::optional<Enum> fromRawValue(const QString& raw) const
    {
        for (const auto& [value, text] : m_entries) {
            if (raw == QString::fromUtf8(text))
                return value;
        }
        return std::nullopt;
    }

private:
    std::array<Entry, N> m_entries;
};

template <typename Enum, std::size_t N>
RawValueTable(std::array<std::pair<Enum, const char*>, N>) -> RawValueTable<Enum, N>;
