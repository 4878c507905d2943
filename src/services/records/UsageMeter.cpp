/*
 * Turns metered seconds into an estimated price in decimal arithmetic: a record is matched to one
 * row of a fixed price table by provider and model, and the total adds up those single estimates.
 */
#include "services/records/UsageMeter.h"

#include "core/TextMetrics.h"

#include <cmath>

namespace {

struct MeterPrice
{
    const char* provider;
    const char* model;
    const char* perMinute;
};

// Exact digit strings, read as decimals.
constexpr MeterPrice kMeterPrices[] = {
    { "deepgram", "nova-3", "0.0077" },
    { "deepgram", "nova-3-general", "0.0077" },
    { "deepgram", "nova-2", "0.0043" },
    { "groq", "whisper-large-v3-turbo", "0.0006666667" },
};

} // namespace

std::optional<Decimal> UsageMeter::estimatedCost(const UsageRecord& usage)
{
    const QString provider = TextMetrics::trimmed(usage.provider).toLower();
    const QString model = TextMetrics::trimmed(usage.model).toLower();
    const MeterPrice* price = nullptr;
    for (const MeterPrice& row : kMeterPrices) {
        if (provider == QLatin1String(row.provider) && model == QLatin1String(row.model)) {
            price = &row;
            break;
        }
    }
    if (!price)
        return std::nullopt;
    // NaN and negative durations count as 0 seconds, so such a record adds nothing instead of
    // lowering the total.
    const double seconds = (std::isnan(usage.seconds) || usage.seconds < 0) ? 0.0 : usage.seconds;
    // Minutes rounded to six decimals as text first, so the estimate is the same on every machine.
    const Decimal minutes = Decimal::fromString(QString::number(seconds / 60.0, 'f', 6)).value_or(Decimal());
    // 90 seconds become "1.500000" minutes, which at 0.0077 gives 0.01155. The dereference relies
    // on each perMinute text in the table reading as a decimal.
    return minutes * *Decimal::fromString(QString::fromLatin1(price->perMinute));
}

Decimal UsageMeter::estimatedTotal(const QList<UsageRecord>& records)
{
    Decimal total;
    for (const UsageRecord& usage : records)
        total += estimatedCost(usage).value_or(Decimal());
    return total;
}
