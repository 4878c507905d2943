#include "core/Decimal.h"

#include <limits>

namespace {

constexpr int kMaxDigits = 18;

// Divides by ten, rounding half away from zero.
qint64 dropDigit(qint64 value)
{
    const qint64 quotient = value / 10;
    const qint64 remainder = value % 10;
    if (remainder >= 5)
        return quotient + 1;
    if (remainder <= -5)
        return quotient - 1;
    return quotient;
}

} // namespace

Decimal::Decimal(qint64 mantissa, int scale)
    : m_mantissa(mantissa)
    , m_scale(scale)
{
    normalize();
}

void Decimal::normalize()
{
    if (m_mantissa == 0) {
        m_scale = 0;
        return;
    }
    while (m_scale > 0 && m_mantissa % 10 == 0) {
        m_mantissa /= 10;
        --m_scale;
    }
}

std::optional<Decimal> Decimal::fromString(QStringView text)
{
    qsizetype index = 0;
    bool negative = false;
    if (index < text.size() && text[index] == u'-') {
        negative = true;
        ++index;
    }
    qint64 mantissa = 0;
    int scale = 0;
    int digits = 0;
    bool sawDigit = false;
    bool inFraction = false;
    bool roundUp = false;
    bool truncated = false;
    for (; index < text.size(); ++index) {
        const QChar c = text[index];
        if (c == u'.' && !inFraction) {
            inFraction = true;
            continue;
        }
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
        sawDigit = true;
        const int digit = c.unicode() - u'0';
        if (truncated)
            continue;
        if (digits >= kMaxDigits) {
            if (!inFraction)
                return std::nullopt;
            roundUp = digit >= 5;
            truncated = true;
            continue;
        }
        mantissa = mantissa * 10 + digit;
        if (mantissa != 0)
            ++digits;
        if (inFraction)
            ++scale;
    }
    if (!sawDigit)
        return std::nullopt;
    if (roundUp)
        ++mantissa;
    return Decimal(negative ? -mantissa : mantissa, scale);
}

Decimal Decimal::operator*(const Decimal& other) const
{
    // The exact product of two 63-bit magnitudes fits in 126 bits; then as many fraction digits
    // as needed give way so it fits the mantissa again.
    const bool negative = (m_mantissa < 0) != (other.m_mantissa < 0);
    const auto magnitude = [](qint64 value) {
        return value < 0 ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(value)
                         : static_cast<unsigned __int128>(value);
    };
    unsigned __int128 product = magnitude(m_mantissa) * magnitude(other.m_mantissa);
    int scale = m_scale + other.m_scale;
    constexpr auto limit = static_cast<unsigned __int128>(std::numeric_limits<qint64>::max());
    while (product > limit && scale > 0) {
        const unsigned __int128 remainder = product % 10;
        product = product / 10 + (remainder >= 5 ? 1 : 0);
        --scale;
    }
    // Beyond the integer range: the closest value this type holds.
    const qint64 mantissa = product > limit ? std::numeric_limits<qint64>::max() : static_cast<qint64>(product);
    return Decimal(negative ? -mantissa : mantissa, scale);
}

Decimal Decimal::operator+(const Decimal& other) const
{
    qint64 a = m_mantissa;
    qint64 b = other.m_mantissa;
    int scaleA = m_scale;
    int scaleB = other.m_scale;
    // Bring both to the same scale, widening the coarser one while it fits, else rounding the finer.
    while (scaleA != scaleB) {
        qint64& coarse = scaleA < scaleB ? a : b;
        int& coarseScale = scaleA < scaleB ? scaleA : scaleB;
        qint64& fine = scaleA < scaleB ? b : a;
        int& fineScale = scaleA < scaleB ? scaleB : scaleA;
        qint64 widened = 0;
        if (!__builtin_mul_overflow(coarse, qint64(10), &widened)) {
            coarse = widened;
            ++coarseScale;
        } else {
            fine = dropDigit(fine);
            --fineScale;
        }
    }
    qint64 sum = 0;
    while (__builtin_add_overflow(a, b, &sum)) {
        if (scaleA == 0) {
            return Decimal(a > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min(), 0);
        }
        a = dropDigit(a);
        b = dropDigit(b);
        --scaleA;
    }
    return Decimal(sum, scaleA);
}

QString Decimal::toString() const
{
    const bool negative = m_mantissa < 0;
    // The magnitude as text; qint64's minimum has no positive counterpart, so go through unsigned.
    const quint64 magnitude = negative ? quint64(0) - quint64(m_mantissa) : quint64(m_mantissa);
    QString digits = QString::number(magnitude);
    if (m_scale > 0) {
        if (digits.size() <= m_scale)
            digits.prepend(QString(m_scale - digits.size() + 1, u'0'));
        digits.insert(digits.size() - m_scale, u'.');
    }
    return negative ? u'-' + digits : digits;
}
