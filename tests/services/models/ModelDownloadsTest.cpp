/*
 * Checks the download speed from progress reports at set times on the test clock, and its texts.
 * No transfer runs; the test calls updateSpeed itself.
 */
#include "services/models/ModelDownloads.h"

#include "platform/HubClient.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeAudioModelPackage.h"

#include <gtest/gtest.h>

namespace {

TEST(ModelDownloadsTest, SpeedIsMeasuredOverQuarterSecondsAndSmoothed)
{
    TestEnvironment env;
    FakeAudioModelPackage package;
    // Never asked: no download runs here.
    HubClient hub { HubClient::Options { QUrl(QStringLiteral("http://127.0.0.1:9")) } };
    ModelDownloads downloads({ env.clock(), package, hub });
    const auto speedText = [&downloads] { return ModelManager::downloadSpeedText(downloads.speedBytesPerSecond()); };

    // The first report only takes a sample; reports closer than 0.25 s apart never change the speed.
    for (int i = 1; i <= 5; ++i) {
        env.clock().advance(100);
        downloads.updateSpeed(i * 1000);
    }
    EXPECT_EQ(downloads.speedBytesPerSecond(), 0.0);
    EXPECT_TRUE(speedText().isEmpty());

    // The 100 ms reports gave no speed but still moved the sample on to 5000 bytes. 2,000,000 more
    // bytes in 0.5 s give 4 MB/s, taken unsmoothed as the first figure.
    env.clock().advance(500);
    downloads.updateSpeed(5000 + 2'000'000); // 4 MB/s
    EXPECT_DOUBLE_EQ(downloads.speedBytesPerSecond(), 4'000'000.0);
    env.clock().advance(500);
    downloads.updateSpeed(2'005'000 + 1'000'000); // 2 MB/s, smoothed 0.3/0.7
    EXPECT_DOUBLE_EQ(downloads.speedBytesPerSecond(), 0.3 * 2'000'000.0 + 0.7 * 4'000'000.0);
    EXPECT_EQ(speedText(), QStringLiteral("3.4 MB/s"));
    // updateSpeed does not touch the byte counts, so nothing is completed and the text gives 1
    // byte as the total.
    EXPECT_EQ(ModelManager::downloadStatusText(
                  downloads.bytesCompleted(), downloads.bytesTotal(), downloads.speedBytesPerSecond()),
        QStringLiteral("Zero KB of 1 byte · 3.4 MB/s"));
}

} // namespace
