/*
 * Checks the profile card from its layout rules to its drawn pixels. The layout tests ask static
 * functions for texts, fonts and heights, so no widget is needed; the drawing tests then render
 * the export image or grab the preview widget. All start from the same sample inputs and change
 * just the part under test. Pixel checks sample the gradient margin and the panel's padding,
 * places where the card's text must not appear, and images are kept for viewing.
 */
#include "ui/memory/SaylorenProfileCardView.h"

#include "support/ViewImages.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/ProductLinks.h"
#include "ui/main/share/ShareStatsModel.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

// Returned by value, so each test can change its copy. Six topics exceed the four chips a card
// shows, one topic has two words to test capitalising, and the count has five digits to reveal any
// grouping separator.
ProfileCardInputs sampleInputs()
{
    ProfileCardInputs inputs;
    inputs.gradientColors = ShareStatsModel::gradients().first().colors;
    inputs.totalTranscriptions = 12345;
    inputs.speakingTime = QStringLiteral("62m 5s");
    inputs.learnedWords = 7;
    inputs.topics = { "meeting", "budget", "project plan", "launch", "design", "hiring" };
    inputs.coach = QStringLiteral("Try dictating longer thoughts: your average dictation is only a few words long.");
    return inputs;
}

// Sum of the three channel differences, from 0 for equal colours to 765 for black against white;
// alpha is ignored.
int colourDistance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(ProfileCardLayoutTest, FiguresChipsAndCoachFollowTheirInputs)
{
    ProfileCardInputs inputs = sampleInputs();
    QStringList values;
    QStringList titles;
    for (const ProfileStatBox& box : ProfileCardLayout::statBoxes(inputs)) {
        titles << box.title();
        values << box.value();
    }
    EXPECT_EQ(titles, QStringList({ "Dictations", "Speaking Time", "Words Learned" }));
    // No grouping separators.
    EXPECT_EQ(values, QStringList({ "12345", "62m 5s", "7" }));

    // Only the first four topics, each word capitalised.
    EXPECT_EQ(
        ProfileCardLayout::chipTexts(inputs.topics), QStringList({ "Meeting", "Budget", "Project Plan", "Launch" }));
    // The rest of a word is lowered as well as its first letter raised.
    EXPECT_EQ(ProfileCardLayout::chipTexts({ "mEETING" }), QStringList({ "Meeting" }));
    EXPECT_TRUE(ProfileCardLayout::chipTexts({}).isEmpty());

    // An absent message and an empty one both hide the section, so callers need not turn an empty
    // string into `nullopt`.
    const struct
    {
        std::optional<QString> coach;
        bool shown;
    } coaches[] = { { std::nullopt, false }, { QString(), false }, { QStringLiteral("Hint"), true } };
    for (const auto& c : coaches) {
        inputs.coach = c.coach;
        EXPECT_EQ(ProfileCardLayout::showsCoach(inputs), c.shown) << c.coach.value_or("(none)").toStdString();
    }

    // Takes fresh inputs because the loop above has overwritten the coach message in `inputs`.
    EXPECT_EQ(ProfileCardLayout::accessibleText(sampleInputs()),
        "Sayloren profile card: 12345 dictations, 62m 5s speaking time, 7 words learned");
    EXPECT_TRUE(ProfileCardLayout::footerText().startsWith(ProductLinks::siteDomain() + " \u00B7 "));
}

TEST(ProfileCardLayoutTest, ALongCoachMessageIsCutAfterTheSecondLine)
{
    const QFont font = ViewStyle::scaledFont(QGuiApplication::font(), 12, QFont::Medium);
    // Eighty words, 399 characters after trimming, are far more than two lines of 300 units can
    // hold.
    const QString longText = QString("word ").repeated(80).trimmed();
    const QStringList lines = ProfileCardLayout::coachLines(longText, font, 300);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    // The ellipsis must fit inside the width too, not be added past it; the extra half unit allows
    // for rounding in text measurement.
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(lines[1]), 300.5);
    EXPECT_EQ(ProfileCardLayout::coachLines(QStringLiteral("Short hint"), font, 300), QStringList({ "Short hint" }));
}

TEST(ProfileCardLayoutTest, ALongValueShrinksToSeventyPercentBeforeItIsCut)
{
    const QFont base = QGuiApplication::font();
    const double full = ProfileStatBox::valueFont(base).pointSizeF();
    EXPECT_DOUBLE_EQ(ProfileStatBox("Dictations", "12").valueFontFor(base, 200).pointSizeF(), full);
    // Far too wide for 60 units even when shrunk, so the font must stop at the minimum scale
    // instead of getting ever smaller. The short "12" above keeps the full size, since it already
    // fits.
    const ProfileStatBox wide("Speaking Time", "123456789m 59s and then some more");
    EXPECT_DOUBLE_EQ(wide.valueFontFor(base, 60).pointSizeF(), full * ProfileStatBox::kMinimumValueScale);
}

TEST(ProfileCardLayoutTest, OptionalSectionsTakeRoomOnlyWhenShown)
{
    const QFont base = QGuiApplication::font();
    ProfileCardInputs bare = sampleInputs();
    bare.topics.clear();
    bare.coach.reset();
    // An empty message must cost no height, not even the spacing around a section, so this card
    // has to measure exactly the same as the bare one.
    ProfileCardInputs emptyCoach = bare;
    emptyCoach.coach = QString();
    ProfileCardInputs withTopics = bare;
    withTopics.topics = { "meeting" };
    ProfileCardInputs withBoth = withTopics;
    withBoth.coach = QStringLiteral("Hint");

    // One width for all the measurements, so differences in height come from the sections and not
    // from different wrapping.
    const double width = 440;
    EXPECT_DOUBLE_EQ(
        ProfileCardLayout::naturalHeight(emptyCoach, base, width), ProfileCardLayout::naturalHeight(bare, base, width));
    EXPECT_GT(ProfileCardLayout::naturalHeight(withTopics, base, width),
        ProfileCardLayout::naturalHeight(bare, base, width) + 22);
    EXPECT_GT(ProfileCardLayout::naturalHeight(withBoth, base, width),
        ProfileCardLayout::naturalHeight(withTopics, base, width) + 22);
}

TEST(SaylorenProfileCardViewTest, TheExportIsTwiceItsPointSizeInEveryThemesGradient)
{
    const QList<GradientOption>& themes = ShareStatsModel::gradients();
    // Takes the two ends of the theme list. The braces copy both options, so `theme` refers to
    // those copies during the loop.
    for (const GradientOption& theme : { themes.first(), themes.last() }) {
        SCOPED_TRACE(theme.name.toStdString());
        ProfileCardInputs inputs = sampleInputs();
        inputs.gradientColors = theme.colors;
        const QImage image = SaylorenProfileCardView::renderImage(inputs, QGuiApplication::font());
        ASSERT_EQ(image.size(), QSize(1760, 1360));
        // With a pixel ratio of 2, the 1760 by 1360 pixels stand for a card of 880 by 680 points.
        EXPECT_DOUBLE_EQ(image.devicePixelRatio(), 2.0);
        // Beside the dark panel the gradient runs from its first colour to its last.
        EXPECT_LT(colourDistance(image.pixelColor(24, 24), theme.colors.first()), 60);
        // The two samples sit near opposite corners: 24 pixels in is 12 points, and 1735 of 1760
        // leaves 12.5 points, both inside the card's 24-point margin.
        EXPECT_LT(colourDistance(image.pixelColor(1735, 1335), theme.colors.last()), 60);
        // The theme's name becomes part of the image's name, lower-cased and with spaces turned
        // into hyphens, so the themes do not overwrite each other.
        ViewImages::keep(image, QStringLiteral("profile-card-export-") + theme.name.toLower().replace(' ', '-'));
    }
}

TEST(SaylorenProfileCardViewTest, AVeryLongTopicIsCutShortInsideThePanelsPadding)
{
    // A topic is a word between spaces, so a pasted link or a long run of letters is one topic.
    ProfileCardInputs shortTopic = sampleInputs();
    shortTopic.topics = { "meeting" };
    ProfileCardInputs longTopic = shortTopic;
    longTopic.topics = { QStringLiteral("x").repeated(3000), "budget" };
    // The short topic gives the reference for an untouched strip. The panel ends at 880 - 24 = 856
    // points and its content at 856 - 28 = 828. The loop compares points 832 to 852, pixels 1664
    // to 1703, staying 4 points away from both borders so that edge smoothing cannot matter.
    const QImage expected = SaylorenProfileCardView::renderImage(shortTopic, QGuiApplication::font());
    const QImage drawn = SaylorenProfileCardView::renderImage(longTopic, QGuiApplication::font());
    ViewImages::keep(drawn, QStringLiteral("profile-card-long-topic"));
    // The panel's right padding (28 points inside its edge, 24 points inside the card's) stays empty.
    for (int x = 2 * (880 - 24 - 24); x < 2 * (880 - 24 - 4); ++x)
        for (int y = 0; y < drawn.height(); ++y)
            ASSERT_EQ(drawn.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
}

TEST(SaylorenProfileCardViewTest, ThePreviewDrawsTheCardWithAndWithoutItsOptionalSections)
{
    ProfileCardInputs bare = sampleInputs();
    bare.topics.clear();
    bare.coach.reset();
    for (const auto& [name, inputs] : { std::pair { QStringLiteral("profile-card-full"), sampleInputs() },
             std::pair { QStringLiteral("profile-card-bare"), bare } }) {
        SaylorenProfileCardView card(inputs);
        // The card has no parent layout here, so it is given its preferred size by hand. Even
        // without topics and coach that size may not fall below the preview's minimum height.
        card.resize(card.sizeHint());
        EXPECT_GE(card.height(), SaylorenProfileCardView::kPreviewMinHeight);
        EXPECT_EQ(card.accessibleName(), ProfileCardLayout::accessibleText(inputs));
        // `grab()` draws the widget without showing it on screen.
        const QImage image = card.grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image)) << name.toStdString();
    }
}

} // namespace
