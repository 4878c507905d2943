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
    ASSERT_TRUE(fillers.addCustomFiller("अच्छा"));
    ASSERT_TRUE(fillers.addCustomFiller("मतलब"));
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
        // A vowel sign or accent written as a combining mark belongs to the word: a filler that ends
        // in one is whole, and one that a mark continues is part of a longer word.
        { "तो अच्छा हम चलें", "तो   हम चलें" },
        { "वह मतलबी है", "वह मतलबी है" },
        { QStringLiteral("e\u0301um um\u0301 so"), QStringLiteral("e\u0301um um\u0301 so") },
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
        // Only marks that end a word draw back to it; marks that begin one keep their space.
        { "hello , world", "hello, world" },
        { "wait ?", "wait?" },
        { "wait ?!", "wait?!" },
        { "it costs 3 .", "it costs 3." },
        { "open the .env file and the .bashrc", "open the .env file and the .bashrc" },
        { "smile :) ok", "smile :) ok" },
        // Said between two numbers a mark may be a decimal point or a time: left as spoken.
        { "version 2 . 5", "version 2 . 5" },
        { "at 10 : 30 then", "at 10 : 30 then" },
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

TEST_F(FillerWordsTest, CleansWholeSentencesInEveryScript)
{
    FillerWords fillers(defaults());
    for (const char* custom : { "嗯", "えーと", "エー", "อืม" })
        ASSERT_TRUE(fillers.addCustomFiller(QString::fromUtf8(custom)));
    const auto clean = [&fillers](const QString& text) {
        return FillerWords::capitalizeSentencesOf(FillerWords::cleanupPunctuationOf(fillers.removeFillers(text)));
    };
    const QList<std::pair<QString, QString>> cases {
        // A leading filler takes its marks along: no sentence starts with an orphaned mark.
        { "Hmm... let me think.", "Let me think." },
        { "Um, hmm... ok then", "Ok then" },
        { "um - right", "Right" },
        { "Hmm…so", "So" },
        { "Hmm, ... so", "So" },
        { "um .env is here", ".env is here" },
        { "um -5 degrees", "-5 degrees" },
        { "I think so. Hmm... let me think.", "I think so. Let me think." },
        // So does a filler that starts a later sentence.
        { "Really? Hmm... let me think.", "Really? Let me think." },
        { "Great! Um, hmm... so", "Great! So" },
        { "好。嗯…我想", "好。我想" },
        { "I think uh we should", "I think we should" },
        { "open the .env file uh and the .bashrc", "Open the .env file and the .bashrc" },
        // Between letters written without spaces a filler leaves no space behind.
        { "我想嗯说", "我想说" },
        { "我想 嗯 说", "我想说" },
        { "我想说嗯。", "我想说。" },
        { "嗯，我想说", "我想说" },
        { "えーと、今日は", "今日は" },
        // A filler between two commas of such text leaves one of them, as between two of ours.
        { "我觉得，嗯，这个可以", "我觉得，这个可以" },
        { "はい、えーと、今日は", "はい、今日は" },
        { "use 嗯 Python", "Use Python" },
        // A filler glued to such a letter was written without spaces on either side: none appears.
        { "我有3嗯个苹果", "我有3个苹果" },
        { "用Python嗯写", "用Python写" },
        // Nor between such a letter and the ellipsis or dash of such text.
        { "我想嗯……说", "我想……说" },
        { "我想 嗯 ——说", "我想——说" },
        { "อืม ผมคิดว่า", "ผมคิดว่า" },
        // Katakana runs are one word: a filler inside one is part of it.
        { "エーテルを使う", "エーテルを使う" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(clean(text), expected) << text.toStdString();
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
