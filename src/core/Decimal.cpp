#include "core/Decimal.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kMaxDigits = 18;

using Wide = __int128;

constexpr Wide kMantissaLimit = std::numeric_limits<qint64>::max();
// The most digits a magnitude of `Wide` has.
constexpr int kWideDigits = 38;
// How far an addend's scale is raised exactly: a 63-bit mantissa times 10^19 still fits `Wide`.
constexpr int kWidening = 19;

Wide powerOfTen(int exponent)
{
    Wide power = 1;
    for (int i = 0; i < exponent; ++i)
        power *= 10;
    return power;
}

// `value` / 10^digits rounded half away from zero, in one step: dropping the digits one at a time
// would round twice (…45 would become …5 and then round up).
Wide dropDigits(Wide value, int digits)
{
    if (digits <= 0)
        return value;
    if (digits > kWideDigits)
        return 0;
    const Wide divisor = powerOfTen(digits);
    const Wide half = divisor / 2;
    const Wide quotient = value / divisor;
    const Wide remainder = value % divisor;
    if (remainder >= half)
        return quotient + 1;
    if (remainder <= -half)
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

Decimal Decimal::fitted(Wide value, int scale)
{
    // As few fraction digits as needed give way, rounded once from the exact value.
    Wide mantissa = value;
    for (int dropped = 0; dropped <= scale; ++dropped) {
        mantissa = dropDigits(value, dropped);
        if (mantissa <= kMantissaLimit && mantissa >= -kMantissaLimit)
            return Decimal(static_cast<qint64>(mantissa), scale - dropped);
    }
    // Beyond the integer range: the closest value this type holds.
    return Decimal(mantissa > 0 ? std::numeric_limits<qint64>::max() : -std::numeric_limits<qint64>::max(), 0);
}

Decimal Decimal::operator*(const Decimal& other) const
{
    // The exact product of two 63-bit mantissas fits in 127 bits.
    return fitted(static_cast<Wide>(m_mantissa) * static_cast<Wide>(other.m_mantissa), m_scale + other.m_scale);
}

Decimal Decimal::operator+(const Decimal& other) const
{
    const bool thisIsFiner = m_scale >= other.m_scale;
    const Decimal& fine = thisIsFiner ? *this : other;
    const Decimal& coarse = thisIsFiner ? other : *this;
    if (coarse.m_mantissa == 0)
        return fine;
    // The sum is exact at the finer scale when the scales are close; further apart, the finer
    // addend is first rounded to the finest scale that still holds both.
    const int gap = fine.m_scale - coarse.m_scale;
    const int widening = std::min(gap, kWidening);
    const Wide fineMantissa = dropDigits(fine.m_mantissa, gap - widening);
    return fitted(
        static_cast<Wide>(coarse.m_mantissa) * powerOfTen(widening) + fineMantissa, coarse.m_scale + widening);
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
