/*
 * Checks how the profile's totals become a post, a card image and the exports of that image, and
 * how the share page presents them. Posting needs no image, while copying and saving hand out the
 * one that `appear()` renders. The tests feed the model by changing the fake memory and learner,
 * then read what came out from the recording pasteboard, link opener and file chooser. Toasts run
 * on the manual clock, so a test ends one by advancing the clock instead of waiting.
 */
#include "ui/memory/ProfileShareModel.h"

#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/SignalCounter.h"
#include "support/ViewImages.h"
#include "ui/main/ProductLinks.h"
#include "ui/main/share/ShareStatsModel.h"
#include "ui/main/share/ShareStatsView.h"
#include "ui/main/share/ShareToast.h"
#include "ui/memory/ProfileServices.h"
#include "ui/memory/SaylorenProfileCardView.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Names the format explicitly, so bytes of another image type do not decode. A failed read gives a
// null image, whose size then fails the caller's comparison. The data has to be set before
// `open()`, since QBuffer ignores `setData()` while it is open.
QImage readProfileImage(const QByteArray& bytes, const QByteArray& format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, format).read();
}

TEST(ProfileSharePostTest, ThePostCountsFixesAndDictationsAndTheLinkCarriesItUnderText)
{
    const QString ending = QString::fromUtf8(" \xF0\x9F\x8E\x99\xEF\xB8\x8F\xF0\x9F\xA7\xA0 100% offline personal AI.");
    // Zero takes the plural like any count other than one: 0 gives "word fixes", 1 gives "word
    // fix". The last case also shows that 12345 is written without a grouping separator.
    const struct
    {
        qint64 learned;
        qint64 dictations;
        const char* start;
    } cases[] = {
        { 0, 0, "Sayloren has learned 0 word fixes for me and I've dictated 0 times." },
        { 1, 5, "Sayloren has learned 1 word fix for me and I've dictated 5 times." },
        { 2, 12345, "Sayloren has learned 2 word fixes for me and I've dictated 12345 times." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        const QString text = ProfileShareModel::postText(c.learned, c.dictations);
        EXPECT_EQ(text, QString::fromUtf8(c.start) + ending);
    }

    // Nothing is filled in here, so both totals are zero and the link must carry the same text as
    // `postText(0, 0)`.
    ProfileServices home;
    ProfileShareModel model(home.services());
    // Works before any image exists.
    model.openPostIntent();
    ASSERT_EQ(home.urlOpener.openedUrls().size(), 1);
    const QUrl address = home.urlOpener.openedUrls().first();
    EXPECT_EQ(address.toString(QUrl::RemoveQuery), ProductLinks::postComposerAddress() + "/intent/tweet");
    const QUrlQuery query(address);
    QStringList keys;
    for (const auto& [key, value] : query.queryItems())
        keys << key;
    // Exactly these two keys in this order; an extra or repeated parameter would fail the
    // comparison.
    EXPECT_EQ(keys, QStringList({ "text", "url" }));
    // The text holds spaces, emoji and a literal percent sign, all percent-encoded in the address,
    // so it matches only after full decoding.
    EXPECT_EQ(query.queryItemValue("text", QUrl::FullyDecoded), ProfileShareModel::postText(0, 0));
    EXPECT_EQ(query.queryItemValue("url", QUrl::FullyDecoded), ProductLinks::siteAddress());
}

TEST(ProfileSharePostTest, SpeakingTimeIsWholeMinutesAndSecondsAndZeroForImpossibleTotals)
{
    // Fractions are dropped, not rounded: 59.9 stays "59s". There is no hours part, so 3725 is 62
    // * 60 + 5 and reads "62m 5s". Negative, NaN and infinite totals all read "0s"; converting the
    // last two to an integer would be undefined behaviour.
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = { { 0, "0s" }, { 42, "42s" }, { 59.9, "59s" }, { 60, "1m 0s" }, { 3725, "62m 5s" }, { -5, "0s" },
        { std::nan(""), "0s" }, { std::numeric_limits<double>::infinity(), "0s" } };
    for (const auto& c : cases)
        EXPECT_EQ(ProfileShareModel::speakingTimeText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

class ProfileShareModelTest : public testing::Test
{
protected:
    // Runs after the `model` member was built on empty services, so every test here also relies on
    // the model seeing data that arrives later. The 75 seconds become the "1m 15s" expected on the
    // card.
    void SetUp() override
    {
        SaylorenProfile profile = SaylorenProfile::empty(home.env.clock().now());
        profile.totalTranscriptions = 3;
        profile.totalDuration = 75;
        profile.frequentTopics = { "meeting", "budget" };
        home.fill(3, profile);
        home.memory.setCoachInsight(SaylorenCoachInsight { QStringLiteral("Keep going"), std::nullopt, std::nullopt });
        home.learner.setLearnedTotal(4);
    }

    // Must stay above `model`, whose initializer calls `home.services()`; members are constructed
    // in the order they are declared.
    ProfileServices home;
    ProfileShareModel model { home.services() };
};

TEST_F(ProfileShareModelTest, TheCardTakesTheProfileTheHintAndTheLearnedCountAndFollowsThem)
{
    ProfileCardInputs expected;
    expected.gradientColors = ShareStatsModel::gradients().first().colors;
    expected.totalTranscriptions = 3;
    expected.speakingTime = QStringLiteral("1m 15s");
    expected.learnedWords = 4;
    expected.topics = { "meeting", "budget" };
    expected.coach = QStringLiteral("Keep going");
    EXPECT_EQ(model.cardInputs(), expected);

    // Attached after the fixture's own changes, so the count starts at zero: one signal for the
    // learned total and one for the removed hint.
    SignalCounter changes(&model, &ProfileShareModel::cardChanged);
    home.learner.setLearnedTotal(5);
    home.memory.setCoachInsight(std::nullopt);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(model.cardInputs().learnedWords, 5);
    EXPECT_FALSE(model.cardInputs().coach.has_value());
}

TEST_F(ProfileShareModelTest, TheImageIsRenderedOnAppearingAndOnANewThemeOnly)
{
    CardImageExport& cardExport = model.cardExport();
    EXPECT_FALSE(cardExport.canExport());
    SignalCounter renders(&cardExport, &CardImageExport::imageChanged);
    model.appear();
    EXPECT_EQ(renders.count(), 1);
    EXPECT_EQ(cardExport.image().size(), QSize(1760, 1360));

    // A changed profile reaches the image only with the next theme.
    home.learner.setLearnedTotal(99);
    // Neither call may render. Theme 0 is already selected, and 7 lies past the last theme, whose
    // index is 4.
    model.setSelectedGradient(0);
    model.setSelectedGradient(7);
    EXPECT_EQ(renders.count(), 1);
    model.setSelectedGradient(4);
    EXPECT_EQ(renders.count(), 2);
    const QColor teal = ShareStatsModel::gradients().at(4).colors.last();
    // This pixel is 25 in from the right and bottom edges, 12.5 points at double scale, so it
    // falls in the margin outside the dark panel. The gradient has not quite reached its end
    // colour there, hence the tolerance of 60 summed over three channels.
    const QColor corner = cardExport.image().pixelColor(1735, 1335);
    EXPECT_LT(std::abs(corner.red() - teal.red()) + std::abs(corner.green() - teal.green())
            + std::abs(corner.blue() - teal.blue()),
        60);
}

TEST_F(ProfileShareModelTest, CopyAndSaveHandOutTheRenderedCardAndSayWhenASaveFails)
{
    model.appear();
    CardImageExport& cardExport = model.cardExport();
    cardExport.copy();
    EXPECT_EQ(home.pasteboard.calls, QStringList({ "Pasteboard.setContents(image/png,image/tiff)" }));
    EXPECT_EQ(
        readProfileImage(home.pasteboard.data("image/png").value_or(QByteArray()), "png").size(), QSize(1760, 1360));
    EXPECT_EQ(cardExport.toastMessage(), "Card image copied to clipboard!");
    EXPECT_FALSE(cardExport.isToastFailure());

    QTemporaryDir folder;
    QWidget window;
    // The fake chooser keeps the question open, so nothing is written until `answer()` supplies a
    // path; that leaves room to check the proposed name first.
    cardExport.chooseFileAndSave(&window, home.fileChooser);
    ASSERT_EQ(home.fileChooser.questions.size(), 1);
    EXPECT_EQ(home.fileChooser.questions.first().request.proposedName, "Sayloren-Profile.png");
    home.fileChooser.answer(folder.filePath("Sayloren-Profile.png"));
    QFile saved(folder.filePath("Sayloren-Profile.png"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(readProfileImage(saved.readAll(), "png").size(), QSize(1760, 1360));
    EXPECT_EQ(cardExport.toastMessage(), "Saved to Sayloren-Profile.png");

    // Cancel says nothing; a folder that is not there says why.
    home.env.clock().advance(CardImageExport::kToastDurationMs);
    // The earlier success toast has to be gone, or the check after the cancelled dialog could not
    // tell an old toast from a new one.
    ASSERT_FALSE(cardExport.isToastShown());
    cardExport.chooseFileAndSave(&window, home.fileChooser);
    home.fileChooser.answer(std::nullopt);
    EXPECT_FALSE(cardExport.isToastShown());
    {
        // The block limits the expected warning to this one save. The "missing" folder does not
        // exist, and saving must report that rather than create it.
        const ExpectQtWarning logged(QStringLiteral("^Couldn't save: "));
        cardExport.save(folder.filePath("missing/Sayloren-Profile.png"));
        EXPECT_EQ(logged.matched(), 1);
    }
    EXPECT_TRUE(cardExport.isToastFailure());
    EXPECT_TRUE(cardExport.toastMessage().startsWith("Couldn't save: "));
    EXPECT_FALSE(QFile::exists(folder.filePath("missing/Sayloren-Profile.png")));
}

TEST_F(ProfileShareModelTest, ThePageEnablesExportOnceShownAndShowsTheToastInPlaceOfTheFootnote)
{
    SaylorenProfileShareView page(home.dependencies());
    page.resize(720, 560);
    // Copying waits for an image, which showing the page renders; posting sends just text and a
    // link, so its button is enabled from the start.
    EXPECT_FALSE(page.copyButton()->isEnabled());
    EXPECT_TRUE(page.postButton()->isEnabled());
    page.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.copyButton()->isEnabled());
    EXPECT_TRUE(page.saveButton()->isEnabled());
    EXPECT_TRUE(page.shareButton()->isEnabled());
    EXPECT_TRUE(page.themeRows().first()->isSelected());

    // Clicking a row must reach both the model and the preview: the last row is index 4, and the
    // card takes that theme's colours.
    page.themeRows().last()->click();
    EXPECT_EQ(page.model().selectedGradient(), 4);
    EXPECT_TRUE(page.themeRows().last()->isSelected());
    EXPECT_EQ(page.cardView()->inputs().gradientColors, ShareStatsModel::gradients().last().colors);

    EXPECT_TRUE(page.footnote()->isVisible());
    EXPECT_EQ(page.footnote()->text(), "Your profile stays 100% on-device. Only what you share leaves this computer.");
    page.copyButton()->click();
    EXPECT_FALSE(page.footnote()->isVisible());
    EXPECT_EQ(page.toast()->message(), "Card image copied to clipboard!");

    const QImage image = page.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("profile-share-page")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}

} // namespace
