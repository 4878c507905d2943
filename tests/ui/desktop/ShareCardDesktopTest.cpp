#include "platform/UrlOpener.h"
#include "platform/clipboard/QtPasteboard.h"
#include "support/QtPrinters.h"
#include "support/StandInTools.h"
#include "support/WaitUntil.h"
#include "support/Xclip.h"
#include "ui/main/share/ShareServices.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

// The share page's model on the real desktop layers of an X display.
class ShareCardDesktopTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(QGuiApplication::platformName(), "xcb"); }

    ShareStatsModel::Services services()
    {
        const ShareStatsModel::Services base = home.services();
        return { base.appState, base.stats, base.whisperEngine, clipboard, browser, base.errorLogger, base.clock };
    }

    ShareServices home;
    QtPasteboard clipboard;
    DesktopUrlOpener browser;
};

TEST_F(ShareCardDesktopTest, ACopiedCardReachesOtherApplicationsAsPngAndTiff)
{
    // Another owner's text fills the clipboard first, so the image targets awaited below can't be
    // left over from an earlier copy.
    Xclip otherApplication;
    ASSERT_NO_FATAL_FAILURE(otherApplication.copy("copied elsewhere"));
    ShareStatsModel model(services());
    model.appear();
    model.copyCardImage();

    EXPECT_TRUE(waitUntil([] {
        const QStringList targets = Xclip::targets();
        return targets.contains("image/png") && targets.contains("image/tiff");
    })) << Xclip::targets().join(' ').toStdString();
    for (const char* format : { "png", "tiff" }) {
        SCOPED_TRACE(format);
        const std::optional<QByteArray> bytes = Xclip::read(QStringLiteral("image/") + format);
        // The assertion guards the dereference below: a format that can't be read ends the test
        // here.
        ASSERT_TRUE(bytes);
        EXPECT_EQ(readImage(*bytes, format).size(), QSize(1760, 1320));
    }
    EXPECT_EQ(model.toastMessage(), "Card image copied to clipboard!");
}

TEST_F(ShareCardDesktopTest, TheBrowserIsHandedThePostAddressExactlyAsBuilt)
{
    const StandInTools tools({ "xdg-open" });
    ShareStatsModel model(services());
    home.dictate(3, 60);
    model.postToSocial();
    // The expected address comes from the model's own builders, so this checks the hand-over and
    // not the wording of the post.
    const QUrl expected = ShareStatsModel::postAddress(ShareStatsModel::postText(3, 0));
    ASSERT_TRUE(expected.isValid());
    // Comparing the encoded form catches an opener that decodes or re-encodes on the way: a space
    // handed over in place of %20 would fail.
    EXPECT_EQ(tools.awaitArguments("xdg-open"), QStringList({ QString::fromUtf8(expected.toEncoded()) }));
}

} // namespace
