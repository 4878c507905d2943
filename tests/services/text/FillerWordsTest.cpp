#include "services/text/FillerWords.h"

#include "platform/UserDefaults.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class FillerWordsTest : public testing::Test
{
protected:
    TestEnvironment env;
    UserDefaults& defaults() { return UserDefaults::standard(); }
};

TEST_F(FillerWordsTest, RemovesFillersWithTheirCommas)
{
    FillerWords fillers(defaults());
    ASSERT_TRUE(fillers.addCustomFiller("you know"));
    ASSERT_TRUE(fillers.addCustomFiller("a.b"));
    const QList<std::pair<QString, QString>> cases {
        // A transcript that is nothing but a filler is delivered as spoken.
        { "Um.", "Um." },
        { " Hmm, ", " Hmm, " },
        { "YOU KNOW", "YOU KNOW" },
        { "So, um, I think, yes", "So I think yes" },
        { "I think uh we should", "I think   we should" },
        { "Uhh, okay.", "okay." },
        { "yes uh-huh done", "yes   done" },
        { "well you know it", "well   it" },
        { "take a.b now, axb", "take   now, axb" },
        { "UM so Um", "  so  " },
        { "umbrella hummus Ahmed", "umbrella hummus Ahmed" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(fillers.removeFillers(text), expected) << text.toStdString();
}

TEST_F(FillerWordsTest, RepairsPunctuationAndCapitals)
{
    const QList<std::pair<QString, QString>> punctuation {
        { "a,,,b", "a,,b" },
        { " , ,, ", "" },
        { "Wait... what?!", "Wait. what?!" },
        { ", hello", "hello" },
        { "a\n\nb", "a b" },
        { "I think   we should", "I think we should" },
        { "so , fine ,", "so, fine" },
        { "end., next", "end. next" },
    };
    for (const auto& [text, expected] : punctuation)
        EXPECT_EQ(FillerWords::cleanupPunctuationOf(text), expected) << text.toStdString();

    const QList<std::pair<QString, QString>> capitals {
        { "hello. world! how? fine", "Hello. World! How? Fine" },
        { "émile. école", "émile. école" },
        { "ok.next", "Ok.next" },
        { "Wait. what?!", "Wait. What?!" },
        { "line\nbreak", "Line\nbreak" },
    };
    for (const auto& [text, expected] : capitals)
        EXPECT_EQ(FillerWords::capitalizeSentencesOf(text), expected) << text.toStdString();
}

TEST_F(FillerWordsTest, KeepsTheUsersOwnWords)
{
    FillerWords fillers(defaults());
    EXPECT_TRUE(fillers.addCustomFiller(" Like "));
    EXPECT_EQ(defaults().stringArray(FillerWords::defaultsKey), QStringList { "like" });
    EXPECT_FALSE(fillers.addCustomFiller("LIKE"));
    EXPECT_FALSE(fillers.addCustomFiller("UM"));
    EXPECT_FALSE(fillers.addCustomFiller(" \n"));
    EXPECT_TRUE(fillers.removeCustomFiller("like "));
    EXPECT_FALSE(fillers.removeCustomFiller("like"));
    EXPECT_EQ(defaults().stringArray(FillerWords::defaultsKey), QStringList {});

    defaults().setStringList(FillerWords::defaultsKey, { "  ", "Basically" });
    FillerWords reloaded(defaults());
    EXPECT_EQ(reloaded.customFillers(), QStringList { "Basically" });
    EXPECT_EQ(reloaded.removeFillers("it is basically done"), "it is   done");
}

} // namespace
