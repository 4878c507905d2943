#include "core/ByteCountText.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteCountTextTest, FileStyleUnitsAndDecimals)
{
    const struct
    {
        qint64 bytes;
        const char* text;
    } cases[] = {
        { 0, "Zero KB" },
        { 1, "1 byte" },
        { 999, "999 bytes" },
        { 1000, "1 KB" },
        // Kilobytes are whole, megabytes keep one decimal, larger units two; trailing zeros go.
        { 1500, "2 KB" },
        { 4'200'000, "4.2 MB" },
        { 629'145'600, "629.1 MB" },
        { 120'000'000, "120 MB" },
        { 1'250'000'000, "1.25 GB" },
        // A value that rounds up to the next unit is written in that unit.
        { 999'960, "1 MB" },
        { 3'000'000'000'000, "3 TB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileByteCountText(c.bytes).toStdString(), c.text) << c.bytes;
}

} // namespace
