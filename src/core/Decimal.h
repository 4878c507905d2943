#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// A base-10 number for money: parsed exactly from its digits, multiplied and added without binary
// fractions. Up to 18 significant digits are kept; a product or sum that needs more gives up its
// least significant fraction digits (rounded half away from zero).
class Decimal
{
public:
    Decimal() = default;

    // Plain notation only: an optional '-', digits, optionally '.' and more digits. Fraction digits
    // beyond the precision are rounded away; an integer part beyond it does not parse.
    static std::optional<Decimal> fromString(QStringView text);

    Decimal operator*(const Decimal& other) const;
    Decimal operator+(const Decimal& other) const;
    Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
    bool operator==(const Decimal& other) const = default;

    // The shortest plain form ("0.01155", "-3", "0").
    QString toString() const;

private:
    Decimal(qint64 mantissa, int scale);
    // The closest Decimal to value / 10^scale.
    static Decimal fitted(__int128 value, int scale);
    void normalize();

    // value = m_mantissa / 10^m_scale, with no trailing zero in the mantissa when m_scale > 0.
    qint64 m_mantissa = 0;
    int m_scale = 0;
};
