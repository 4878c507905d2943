/*
 * Checks the share page's model: its text formatting, the card it describes, the image it renders,
 * and the ways that image leaves the page. A card made on request reflects the current totals,
 * while the rendered image is kept from the last appear() or theme change, and copying or saving
 * uses that kept image. Tests therefore call appear() before exporting, whereas posting needs no
 * image. Dictations, clipboard, browser and time come from the ShareServices fixture, so toasts
 * expire when a test advances the clock.
 */
#include "ui/main/share/ShareStatsModel.h"

#include "platform/PrivateFiles.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/SignalCounter.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/ProductLinks.h"
#include "ui/main/share/ShareServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The card's figures in display order: words, speaking time, time saved, streak.
QStringList boxValues(const StatsCard& card)
{
    QStringList values;
    for (const StatBox& box : card.boxes())
        values << box.value();
    return values;
}

// How far apart two colours are, channel by channel.
int distance(const QColor& a, const QColor& b)
{
    // Ranges from 0 for equal colours to 765 for black against white; opacity is ignored. The
    // limit of 60 used below leaves room for the gradient's blending.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The gradient's colour near the card's top-left corner, beside the dark panel.
QColor cornerColour(const QImage& image)
{
    // pixelColor() counts device pixels, so the position is scaled: at a ratio of 2 it reads pixel
    // 80, 80.
    return image.pixelColor(int(40 * image.devicePixelRatio()), int(40 * image.devicePixelRatio()));
}

TEST(ShareStatsFormatTest, FormatTimeGivesWholeMinutesAndSecondsAndCountsNegativeOrUndefinedAsZero)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // Fractions are cut off, as rounding 59.99 would show "60s". Minutes are not carried into
    // hours: 3725 is 62 * 60 + 5 and reads "62m 5s".
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        { 0, "0s" },
        { 45.9, "45s" },
        { 59.99, "59s" },
        { 60, "1m 0s" },
        { 3599, "59m 59s" },
        { 3725, "62m 5s" },
        { 7200, "120m 0s" },
        // A speaker slower than typing saves nothing rather than "-30s".
        { -330, "0s" },
        { std::nan(""), "0s" },
        { infinity, "0s" },
        { -infinity, "0s" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ShareStatsModel::formatTime(c.seconds), QString::fromUtf8(c.text));
    }
}

TEST(ShareStatsFormatTest, ModelBadgeNamesALoadedModelOnly)
{
    // No name and an empty name are treated alike, so the badge does not end in a bare separator.
    EXPECT_EQ(ShareStatsModel::modelBadgeText(std::nullopt), "Local AI-Powered Dictation");
    EXPECT_EQ(ShareStatsModel::modelBadgeText(QString()), "Local AI-Powered Dictation");
    EXPECT_EQ(ShareStatsModel::modelBadgeText(QStringLiteral("ggml-base.en")), "100% offline \u00B7 ggml-base.en");
}

TEST(ShareStatsFormatTest, ThePostAddressKeepsTheTextWhateverItHolds)
{
    // The second text holds characters with a meaning in addresses: a bare & would start another
    // parameter and # would end the query. Its %41 must come back as typed and not as "A".
    for (const QString& text :
        { ShareStatsModel::postText(1234, 3725), QStringLiteral("a&cc=evil@example.com b=c+d?e/f#g %41 \u00E9") }) {
        SCOPED_TRACE(text.toStdString());
        const QUrl address = ShareStatsModel::postAddress(text);
        ASSERT_TRUE(address.isValid());
        EXPECT_EQ(address.toString(QUrl::RemoveQuery), ProductLinks::postComposerAddress() + "/intent/tweet");
        const QUrlQuery query(address);
        QStringList keys;
        for (const auto& [key, value] : query.queryItems())
            keys << key;
        // Exactly these two keys, in this order, show that "cc=" stayed inside the text.
        EXPECT_EQ(keys, QStringList({ "text", "url" }));
        EXPECT_EQ(query.queryItemValue("text", QUrl::FullyDecoded), text);
        EXPECT_EQ(query.queryItemValue("url", QUrl::FullyDecoded), ShareStatsModel::shareLink());
    }
    // The word count is not grouped here, unlike the figures on the usage graph. The escapes are
    // the UTF-8 bytes of the closing emoji.
    EXPECT_EQ(ShareStatsModel::postText(1234, 3725),
        QString::fromUtf8("I've transcribed 1234 words and saved 62m 5s using Sayloren AI dictation! "
                          "\xF0\x9F\x8E\x99\xEF\xB8\x8F\xE2\x9C\xA8"));
}

class ShareStatsModelTest : public testing::Test
{
protected:
    // Declared before the model, which is built from its services, and so destroyed after it.
    ShareServices home;
    ShareStatsModel model { home.services() };
};

TEST_F(ShareStatsModelTest, AFreshInstallShowsZerosAndNoModelUntilTheTotalsAndTheModelArrive)
{
    StatsCard card = model.makeCard();
    EXPECT_EQ(boxValues(card), QStringList({ "0", "0s", "0s", "0 Days" }));
    EXPECT_EQ(card.modelBadge, "Local AI-Powered Dictation");
    EXPECT_EQ(card.gradientColors, ShareStatsModel::gradients().first().colors);
    EXPECT_FALSE(card.qrImage.isNull());

    SignalCounter changes(&model, &ShareStatsModel::cardChanged);
    // 120 words over 90 s against 180 s of typing at 40 words per minute.
    home.dictate(120, 90);
    // The name is set before the signal is emitted, so whoever reads it in response finds the new
    // one.
    home.engine.loadedName = QStringLiteral("ggml-small.en");
    emit home.engine.loadedModelNameChanged();
    // A dictation changes both the app state and the totals, and the engine's model is the third
    // change. Further signals are allowed, since they just prompt another look.
    EXPECT_GE(changes.count(), 3);
    card = model.makeCard();
    EXPECT_EQ(boxValues(card), QStringList({ "120", "1m 30s", "1m 30s", "1 Days" }));
    EXPECT_EQ(card.modelBadge, "100% offline \u00B7 ggml-small.en");
    EXPECT_EQ(card.accessibleText(),
        "Sayloren stats card: 120 words transcribed, speaking time 1m 30s, time saved 1m 30s, streak 1 days");
}

TEST_F(ShareStatsModelTest, TheImageIsRenderedWhenThePageAppearsFromTheStoredTotals)
{
    EXPECT_FALSE(model.canExportImage());
    // Without a rendered image a copy must leave the clipboard untouched instead of putting an
    // empty image there.
    model.copyCardImage();
    EXPECT_TRUE(home.pasteboard.calls.isEmpty());

    // Another copy of the totals stored a dictation; appearing reads it.
    DictationTotals(UserDefaults::standard()).recordSession(80, 30);
    model.appear();
    ASSERT_TRUE(model.canExportImage());
    // At 40 words per minute 80 words take 120 s to type, less 30 s spoken. Just the two times are
    // compared, because the session went to the totals and not to the app state.
    EXPECT_EQ(boxValues(model.makeCard()).mid(1, 2), QStringList({ "30s", "1m 30s" }));
    const QImage& image = model.renderedCardImage();
    // The card is 880 by 660 units drawn at twice the density.
    EXPECT_EQ(image.size(), QSize(1760, 1320));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(880, 660));
}

TEST_F(ShareStatsModelTest, AThemeChangeRendersAtOnceWhileChangedTotalsWaitForIt)
{
    model.appear();
    // Held by value, so it keeps the old picture when the model renders a new one.
    const QImage first = model.renderedCardImage();
    EXPECT_LT(distance(cornerColour(first), ViewStyle::systemPurple()), 60);

    home.dictate(500, 60);
    EXPECT_EQ(model.renderedCardImage(), first) << "the image follows the theme, not every new total";

    // The new image is read on the next line with no event processing between, so rendering has to
    // finish inside this call.
    model.setSelectedGradient(2);
    const QImage sunset = model.renderedCardImage();
    EXPECT_NE(sunset, first);
    EXPECT_LT(distance(cornerColour(sunset), ViewStyle::systemOrange()), 60);

    // A copy right after the change carries the new theme.
    model.copyCardImage();
    const QImage copied = readImage(home.pasteboard.data("image/png").value_or(QByteArray()), "png");
    EXPECT_LT(distance(cornerColour(copied), ViewStyle::systemOrange()), 60);

    // An index outside the list is ignored and not clamped: clamping -1 would select theme 0, but
    // 2 has to stay.
    for (int outside : { -1, 5 }) {
        model.setSelectedGradient(outside);
        EXPECT_EQ(model.selectedGradient(), 2);
    }
}

TEST_F(ShareStatsModelTest, CopyOffersPngThenTiffOfTheFullSizeImage)
{
    model.appear();
    model.copyCardImage();
    // Both formats go out in a single write, PNG first.
    EXPECT_EQ(home.pasteboard.calls, QStringList({ "Pasteboard.setContents(image/png,image/tiff)" }));
    for (const char* format : { "png", "tiff" }) {
        SCOPED_TRACE(format);
        const QImage image
            = readImage(home.pasteboard.data(QStringLiteral("image/") + format).value_or(QByteArray()), format);
        // A format that was not offered reads as a null image of size 0 by 0 and fails here.
        EXPECT_EQ(image.size(), QSize(1760, 1320));
    }
    EXPECT_TRUE(model.isToastShown());
    EXPECT_FALSE(model.isToastFailure());
    EXPECT_EQ(model.toastMessage(), "Card image copied to clipboard!");

    // A clipboard that did not take the image is no success.
    home.env.clock().advance(CardImageExport::kToastDurationMs);
    home.pasteboard.copyTextFromOtherApplication(QStringLiteral("someone else's text"));
    home.pasteboard.refuseWrites = true;
    {
        // Scoped to the failing copy, which has to log its warning exactly once.
        const ExpectQtWarning logged(QStringLiteral("^Couldn't copy the card image"));
        model.copyCardImage();
        EXPECT_EQ(logged.matched(), 1);
    }
    EXPECT_TRUE(model.isToastShown());
    EXPECT_TRUE(model.isToastFailure());
    EXPECT_EQ(model.toastMessage(), "Couldn't copy the card image");
}

TEST_F(ShareStatsModelTest, SaveWritesThePngAndReplacesAnEarlierFile)
{
    model.appear();
    QTemporaryDir folder;
    const QString path = folder.filePath("Card.png");
    {
        // The inner block closes the file, so its old content is on disk before the save replaces
        // it.
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an older file");
    }
    model.saveCardImage(path);

    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.size(), QSize(1760, 1320));
    // The folder holds the one file, so the save left no temporary file beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({ "Card.png" }));
    EXPECT_EQ(model.toastMessage(), "Saved to Card.png");
    EXPECT_FALSE(model.isToastFailure());

    // A name typed with another ending still names what the file holds.
    model.saveCardImage(folder.filePath("Card.jpg"));
    // The ending is appended and not swapped: "Card.jpg" becomes "Card.jpg.png", and the toast
    // gives the name really written.
    EXPECT_EQ(QImageReader(folder.filePath("Card.jpg.png")).format(), "png");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({ "Card.jpg.png", "Card.png" }));
    EXPECT_EQ(model.toastMessage(), "Saved to Card.jpg.png");
}

TEST_F(ShareStatsModelTest, ASaveThatCannotWriteSaysWhyLogsItAndLeavesNothing)
{
    model.appear();
    QTemporaryDir folder;
    // An ordinary file used below as if it were a folder, so creating anything beneath it fails
    // whatever the permissions are.
    const QString plainFile = folder.filePath("plain-file");
    {
        QFile file(plainFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // sysfs refuses new files even to root, so it stands for a read-only folder whoever runs this.
    for (const QString& path : { QStringLiteral("/sys/Sayloren-Stats.png"), plainFile + "/Sayloren-Stats.png" }) {
        SCOPED_TRACE(path.toStdString());
        const ExpectQtWarning logged(QStringLiteral("^Couldn't save: "));
        model.saveCardImage(path);
        EXPECT_EQ(logged.matched(), 1);
        EXPECT_TRUE(model.isToastShown());
        EXPECT_TRUE(model.isToastFailure());
        EXPECT_TRUE(model.toastMessage().startsWith("Couldn't save: ")) << model.toastMessage().toStdString();
        // The message has to go on past its prefix and give a reason.
        EXPECT_GT(model.toastMessage().size(), QStringLiteral("Couldn't save: ").size());
        EXPECT_FALSE(QFileInfo::exists(path));
        ASSERT_FALSE(ErrorLogger::shared().logs().isEmpty());
        // The logger is shared and may hold earlier entries, so the newest one is compared.
        EXPECT_EQ(ErrorLogger::shared().logs().last().message, model.toastMessage());
    }
    // Hidden files are listed too, so a leftover temporary file with a leading dot would show up.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ "plain-file" }));
}

TEST_F(ShareStatsModelTest, ASecondToastWithinTwoSecondsGoesWhenTheFirstOnesTimeRunsOut)
{
    model.appear();
    QTemporaryDir folder;
    model.copyCardImage();
    // The second toast appears at 1500 ms and takes over the message, but not a new two seconds.
    home.env.clock().advance(1500);
    model.saveCardImage(folder.filePath("Sayloren-Stats.png"));
    EXPECT_TRUE(model.isToastShown());
    EXPECT_EQ(model.toastMessage(), "Saved to Sayloren-Stats.png");

    // Reaches 1999 ms, still inside the first toast's time; the next millisecond ends it, after
    // the second message has shown for 500 ms.
    home.env.clock().advance(499);
    EXPECT_TRUE(model.isToastShown());
    home.env.clock().advance(1);
    EXPECT_FALSE(model.isToastShown());
    // Goes past 3500 ms, when a timer of the second toast's own would have run out, to show that
    // nothing brings the toast back.
    home.env.clock().advance(2000);
    EXPECT_FALSE(model.isToastShown());
}

TEST_F(ShareStatsModelTest, PostOpensTheComposerWithTheFiguresAtTheClick)
{
    home.dictate(1200, 600);
    // Called without appear(): the text is built from the current totals and needs no rendered
    // image.
    model.postToSocial();
    ASSERT_EQ(home.urlOpener.openedUrls().size(), 1);
    // 1200 words take 1800 s to type; 600 s spoken saved 1200 s.
    const QByteArray expected = ProductLinks::postComposerAddress().toUtf8()
        + "/intent/tweet?text=I%27ve%20transcribed%201200%20words%20and%20saved%2020m%200s%20using%20Sayloren%20AI"
          "%20dictation%21%20%F0%9F%8E%99%EF%B8%8F%E2%9C%A8&url="
        + ProductLinks::siteAddress().toUtf8();
    // Compares the encoded bytes, because a readable form of the address could hide how the
    // spaces, apostrophe and emoji were escaped.
    EXPECT_EQ(home.urlOpener.openedUrls().first().toEncoded(), expected);
}

TEST_F(ShareStatsModelTest, TheShareFileIsAnOwnerOnlyPngInOurPrivateFolder)
{
    EXPECT_EQ(model.writeShareFile(), std::nullopt) << "nothing to share before the first render";
    model.appear();
    const std::optional<QString> path = model.writeShareFile();
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QFileInfo(PrivateFiles::directory()).absoluteFilePath());
    EXPECT_EQ(QFileInfo(*path).fileName(), "Sayloren-Stats.png");
    // Qt reports the file owner's rights and the current user's rights separately, so read and
    // write for the owner alone appear as four flags. Any group or other flag would break the
    // equality.
    EXPECT_EQ(QFile::permissions(*path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QImageReader reader(*path);
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.size(), QSize(1760, 1320));
}

} // namespace
