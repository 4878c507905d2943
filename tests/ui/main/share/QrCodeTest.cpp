/*
 * Checks share codes by having the separate zbarimg program read them back from saved PNG files,
 * both alone and as part of the rendered card. Inputs that cannot be encoded are checked for a
 * null image and need no reader program.
 */
#include "ui/main/share/QrCode.h"

#include "support/MissingService.h"
#include "support/QtPrinters.h"
#include "ui/main/share/ShareServices.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What zbarimg reads from the image file at `path`: the text of each code found, one per line.
std::optional<QString> decodedCodes(const QString& path)
{
    // No value means the program did not start or crashed. An image without a readable code gives
    // an empty text instead, which still differs from the link.
    QProcess reader;
    reader.start(QStringLiteral("zbarimg"), { QStringLiteral("--quiet"), QStringLiteral("--raw"), path });
    if (!reader.waitForFinished(-1) || reader.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
}

class QrCodeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            END_TEST_FOR_MISSING_SERVICE("zbarimg (zbar-tools) is not installed");
        ASSERT_TRUE(folder.isValid());
    }
    QTemporaryDir folder;
};

TEST_F(QrCodeTest, TheCodeReadsBackAsTheShareLinkOnItsOwnAndOnTheExportedCard)
{
    const QImage code = QrCode::image(ShareStatsModel::shareLink().toUtf8());
    ASSERT_FALSE(code.isNull());
    // Whole modules of six pixels, a quiet zone included.
    EXPECT_EQ(code.width() % QrCode::kScale, 0);
    EXPECT_EQ(code.width(), code.height());
    ASSERT_TRUE(code.save(folder.filePath("code.png")));
    EXPECT_EQ(decodedCodes(folder.filePath("code.png")), ShareStatsModel::shareLink());

    ShareServices home;
    ShareStatsModel model(home.services());
    // Renders the card image that is saved next.
    model.appear();
    ASSERT_TRUE(model.renderedCardImage().save(folder.filePath("card.png")));
    // The reader prints a line per code, so equality also shows that the card carries a single
    // code, still legible at the size it is drawn.
    EXPECT_EQ(decodedCodes(folder.filePath("card.png")), ShareStatsModel::shareLink());
}

TEST(QrCodeEdgeTest, NothingToEncodeGivesNoCode)
{
    EXPECT_TRUE(QrCode::image(QByteArray()).isNull());
    // Beyond the largest code at level M.
    EXPECT_TRUE(QrCode::image(QByteArray(3000, 'x')).isNull());
}

} // namespace
