#include "core/Decimal.h"

#include <gtest/gtest.h>

namespace {

QString decimalText(const char* text)
{
    const std::optional<Decimal> value = Decimal::fromString(QString::fromUtf8(text));
    return value ? value->toString() : QStringLiteral("unreadable");
}

TEST(DecimalTest, ParsesPlainDigitsExactly)
{
    const struct
    {
        const char* text;
        const char* value;
    } cases[] = {
        { "0.0077", "0.0077" },
        { "1.500000", "1.5" },
        { "-0.25", "-0.25" },
        { "000", "0" },
        { ".5", "0.5" },
        { "12.", "12" },
        // Fraction digits beyond the precision are rounded away; the integer part cannot be.
        { "0.1234567890123456789", "0.123456789012345679" },
        { "1234567890123456789", "unreadable" },
        { "", "unreadable" },
        { "-", "unreadable" },
        { "1e5", "unreadable" },
        { "1.2.3", "unreadable" },
        { "٣", "unreadable" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(decimalText(c.text), QString::fromUtf8(c.value)) << c.text;
}

TEST(DecimalTest, ProductsAndSumsStayDecimal)
{
    const auto d = [](const char* text) { return *Decimal::fromString(QString::fromLatin1(text)); };
    EXPECT_EQ((d("0.1") + d("0.2")).toString(), QStringLiteral("0.3"));
    EXPECT_EQ((d("0.758333") * d("0.0077")).toString(), QStringLiteral("0.0058391641"));
    EXPECT_EQ((d("-2") * d("0.5") + d("1")).toString(), QStringLiteral("0"));
    // Too many digits for the product: the finest fraction digits give way, the magnitude stays.
    EXPECT_EQ((d("123456789012.123456") * d("0.0006666667")).toString(), QStringLiteral("82304530.1233086044"));
    EXPECT_EQ((d("999999999999999999") + d("0.5")).toString(), QStringLiteral("1000000000000000000"))
        << "rounded half away from zero once the sum needs more digits";
}

// Digits that give way are rounded once, from the exact result: a dropped "45" rounds down, where
// dropping its digits one by one would round up twice.
TEST(DecimalTest, DroppedDigitsAreRoundedOnce)
{
    const auto d = [](const char* text) { return *Decimal::fromString(QString::fromLatin1(text)); };
    const Decimal large = d("500000000000000000") * d("10");
    const struct
    {
        Decimal value;
        const char* expected;
    } cases[] = {
        // Exactly 104.999999999999998845.
        { d("0.999999999999999989") * d("105"), "104.9999999999999988" },
        { d("-0.999999999999999989") * d("105"), "-104.9999999999999988" },
        { large + d("0.45"), "5000000000000000000" },
        { large + d("-0.45"), "5000000000000000000" },
        { large + d("0.5"), "5000000000000000001" },
        { d("1") + d("0.0000000000000000000000000000000000000000005"), "1" },
        { d("0.0000000000000000000000000000000000000000005") + d("0"),
            "0.0000000000000000000000000000000000000000005" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toString().toStdString(), c.expected);
}

} // namespace
