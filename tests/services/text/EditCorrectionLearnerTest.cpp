/*
 * Checks how edits made to inserted text turn into word corrections worth suggesting. Edits reach
 * the learner directly through learnFromEdit, or through a scheduled check that reads the fake
 * focused field once the test clock reaches the delay. A changed pair is counted as a candidate
 * and becomes a suggestion at its third sighting; accepting it writes to the dictionary,
 * dismissing it only drops it. Candidates and the learned total live in the shared defaults, so a
 * second learner built on them plays the part of a restart.
 */
#include "services/text/EditCorrectionLearner.h"

#include "platform/UserDefaults.h"
#include "services/text/UserDictionary.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeFocusedText.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <gtest/gtest.h>

namespace {

class EditCorrectionLearnerTest : public testing::Test
{
protected:
    // Must stay the first member: members are built in declaration order, and the dictionary's
    // initializer already uses this clock.
    TestEnvironment env;
    FakeFocusedText focused;
    UserDefaults& defaults() { return UserDefaults::standard(); }
    UserDictionary dictionary { defaults(), env.clock() };
    std::unique_ptr<EditCorrectionLearner> create()
    {
        // Each learner gets the same defaults, clock and dictionary, so a later one sees what an
        // earlier one saved.
        return std::make_unique<EditCorrectionLearner>(defaults(), env.clock(), dictionary, focused);
    }
};

TEST(CorrectionDiffTest, FindsTheOneChangedWord)
{
    using Pair = std::optional<std::pair<QString, QString>>;
    // Words are compared with their punctuation, which is stripped only from the resulting pair.
    // So "today" against "today." is a second change and voids the first case, while "jon" against
    // "(John)," still yields jon and John. Added or removed words give no pair.
    const QList<std::tuple<QString, QString, Pair>> cases {
        { "send it to jon today", "send it to John today", Pair { { "jon", "John" } } },
        { "send it to jon today", "send it to John today.", std::nullopt },
        { "call jon", "call (John),", Pair { { "jon", "John" } } },
        { "a b c", "a x y c", std::nullopt },
        { "a b c", "a c", std::nullopt },
        { "a b c", "a x c d", std::nullopt },
        { "same", "same", std::nullopt },
    };
    for (const auto& [before, after, expected] : cases)
        EXPECT_EQ(EditCorrectionLearner::diffWords(before, after), expected) << before.toStdString();
    EXPECT_EQ(EditCorrectionLearner::splitIntoWords(" Hello,\t\n world!  "), QStringList({ "Hello,", "world!" }));
    EXPECT_TRUE(EditCorrectionLearner::splitIntoWords(" \n\t").isEmpty());
}

TEST_F(EditCorrectionLearnerTest, ThirdObservationMakesASuggestion)
{
    auto learner = create();
    // None of these may count: a change of case only, a change of punctuation only, single
    // letters, and "btw" to "bye", where two of three letters differ.
    for (const auto& [before, after] : { std::pair { "ask jon", "ask Jon" }, { "ask jon", "ask jon," },
             { "say a", "say I" }, { "it's btw", "it's bye" } })
        learner->learnFromEdit(before, after);
    EXPECT_TRUE(learner->candidates().isEmpty());

    learner->learnFromEdit("ask jon now", "ask john now");
    env.clock().advance(1000);
    learner->learnFromEdit("ask tim now", "ask tom now");
    env.clock().advance(1000);
    // A different sentence and a capital in the correction still count towards the same pair. This
    // is its second sighting, so there is no suggestion yet; the one below is the third.
    learner->learnFromEdit("jon", "John");
    EXPECT_TRUE(learner->suggestions().isEmpty());
    env.clock().advance(1000);
    learner->learnFromEdit("hi jon", "hi john");
    ASSERT_EQ(learner->suggestions().size(), 1);
    EXPECT_EQ(learner->suggestions().at(0).count, 3);

    // Persisted as it changes.
    auto restarted = create();
    EXPECT_EQ(restarted->candidates(), learner->candidates());
}

TEST_F(EditCorrectionLearnerTest, AcceptingTwiceAddsTheSpellingOnce)
{
    auto learner = create();
    for (int i = 0; i < 3; ++i)
        learner->learnFromEdit("ping jon", "ping john");
    // A copy, because accepting removes the candidate from the learner's list and the same value
    // is passed in a second time.
    const CorrectionCandidate suggestion = learner->suggestions().at(0);
    const int spellings = int(dictionary.correctSpellings().size());

    learner->acceptSuggestion(suggestion);
    learner->acceptSuggestion(suggestion);
    EXPECT_EQ(dictionary.correctSpellings().size(), spellings + 1);
    EXPECT_EQ(dictionary.correctSpellings().last().variations, QStringList { "jon" });
    EXPECT_EQ(learner->learnedTotal(), 1);
    EXPECT_EQ(defaults().integerValue(EditCorrectionLearner::learnedTotalKey), 1);
    EXPECT_TRUE(learner->candidates().isEmpty());

    // Now known to the dictionary: not counted again.
    learner->learnFromEdit("ping jon", "ping john");
    EXPECT_TRUE(learner->candidates().isEmpty());

    // The total was 1 and already saved, so the reset has to reach the defaults for the next
    // learner to start at 0.
    learner->resetLearning();
    auto restarted = create();
    EXPECT_EQ(restarted->learnedTotal(), 0);
    EXPECT_TRUE(restarted->candidates().isEmpty());
}

TEST_F(EditCorrectionLearnerTest, DismissingASuggestionForgetsThePairWithoutLearningIt)
{
    auto learner = create();
    // Each round sees tim 1000 ms after jon, so after three rounds both pairs have a count of 3
    // and tom is the more recent. Suggestions come newest first, which puts tom at index 0.
    for (int i = 0; i < 3; ++i) {
        learner->learnFromEdit("ping jon", "ping john");
        env.clock().advance(1000);
        learner->learnFromEdit("call tim", "call tom");
        env.clock().advance(1000);
    }
    // Seen once: a candidate that must survive the dismissal, but not a suggestion.
    learner->learnFromEdit("see ann", "see anne");
    ASSERT_EQ(learner->suggestions().size(), 2);
    const CorrectionCandidate newest = learner->suggestions().at(0);
    ASSERT_EQ(newest.written, "tom");
    const auto spellings = dictionary.correctSpellings().size();

    learner->dismissSuggestion(newest);
    ASSERT_EQ(learner->suggestions().size(), 1);
    EXPECT_EQ(learner->suggestions().at(0).written, "john") << "the next suggestion takes its place";
    EXPECT_EQ(dictionary.correctSpellings().size(), spellings);
    EXPECT_EQ(learner->learnedTotal(), 0);
    QStringList kept;
    for (const CorrectionCandidate& candidate : create()->candidates())
        kept << candidate.written;
    EXPECT_EQ(kept, (QStringList { "john", "anne" })) << "saved, the others in their order";

    learner->learnFromEdit("call tim", "call tom");
    ASSERT_EQ(learner->candidates().size(), 3);
    EXPECT_EQ(learner->candidates().last().count, 1) << "the pair counts again from one";
}

TEST_F(EditCorrectionLearnerTest, UnreadableCandidatesAreKeptAside)
{
    // Ends right before the count's value, so each case below adds its own number and the closing
    // brackets.
    const QByteArray record
        = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","spoken":"jon","written":"john","lastSeen":0,"count":)";
    // A count no qint64 holds, a negative one and a fraction are damage, not counts.
    for (const QByteArray& stored :
        { QByteArray(R"([{"id":"x"}])"), "[" + record + "1e300}]", "[" + record + "-2}]", "[" + record + "2.5}]" }) {
        // A copy already kept aside is not overwritten, so each round has to start without one.
        defaults().remove(EditCorrectionLearner::candidatesCorruptKey);
        defaults().setData(EditCorrectionLearner::candidatesKey, stored);
        auto learner = create();
        EXPECT_TRUE(learner->candidates().isEmpty()) << stored.toStdString();
        learner->learnFromEdit("ping jon", "ping john");
        EXPECT_EQ(defaults().data(EditCorrectionLearner::candidatesCorruptKey), stored);
        // The reset leaves the copy kept aside alone: the one from the last round is still there
        // after the loop.
        learner->resetLearning();
    }
    // A second unreadable list is kept beside the first, which stays as it was.
    defaults().setValue(EditCorrectionLearner::candidatesKey, "stored as text");
    create()->learnFromEdit("ping jon", "ping john");
    EXPECT_EQ(defaults().data(EditCorrectionLearner::candidatesCorruptKey), "[" + record + "2.5}]");
    // Later copies go under the same key with a dash and a suffix, so the filter does not match
    // the plain key.
    const QStringList later = defaults().keys().filter(EditCorrectionLearner::candidatesCorruptKey + u'-');
    ASSERT_EQ(later.size(), 1);
    EXPECT_EQ(defaults().value(later.first()), QJsonValue("stored as text"));

    // The same record with a whole count loads, so it was the count alone that made the others
    // unreadable.
    defaults().setData(EditCorrectionLearner::candidatesKey, "[" + record + "3}]");
    ASSERT_EQ(create()->candidates().size(), 1);
    EXPECT_EQ(create()->candidates().at(0).count, 3);
}

TEST_F(EditCorrectionLearnerTest, ScheduledCheckReadsTheFocusedFieldOnce)
{
    auto learner = create();
    focused.text = "meet jon at noon";
    learner->scheduleEditCheck("", 4.0, {});
    learner->scheduleEditCheck("meet jon at noon ", 4.0, {});
    // Edited after scheduling: the field is read when the delay ends, not when the check is set
    // up.
    focused.text = "meet john at noon";
    // The delay is given in seconds and the clock runs in milliseconds: 4.0 is due at 4000, so
    // 3999 is one too early.
    env.clock().advance(3999);
    EXPECT_EQ(focused.calls.size(), 0);
    env.clock().advance(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(focused.calls.size(), 1);
    ASSERT_EQ(learner->candidates().size(), 1);
    EXPECT_EQ(learner->candidates().at(0).written, "john");

    // No readable field: nothing learned.
    focused.text.reset();
    learner->scheduleEditCheck("meet jon at noon", 4.0, {});
    env.clock().advance(4000);
    EXPECT_EQ(learner->candidates().at(0).count, 1);
}

TEST_F(EditCorrectionLearnerTest, OnlyTheFieldOfTheWindowTheTextWentIntoIsRead)
{
    auto learner = create();
    quint64 focusedWindow = 0x4c00002;
    // Captured by reference, so assigning to focusedWindow later moves the focus as the learner
    // sees it.
    learner->setFocusedWindowSource([&focusedWindow] { return focusedWindow; });
    focused.text = "meet john at noon";
    const TargetWindow chat { 0x3a00007 };

    // The user moved on to another window: its field is not read.
    learner->scheduleEditCheck("meet jon at noon", 4.0, chat);
    env.clock().advance(4000);
    QCoreApplication::processEvents();
    EXPECT_EQ(focused.calls.size(), 0);

    // Back in the window the text went into, and a take whose window was never known.
    focusedWindow = chat.windowId;
    learner->scheduleEditCheck("meet jon at noon", 4.0, {});
    learner->scheduleEditCheck("meet jon at noon", 4.0, chat);
    env.clock().advance(4000);
    QCoreApplication::processEvents();
    EXPECT_EQ(focused.calls.size(), 1);
    ASSERT_EQ(learner->candidates().size(), 1);
    EXPECT_EQ(learner->candidates().at(0).written, "john");
}

TEST_F(EditCorrectionLearnerTest, FieldMustStillLookLikeTheInsertedText)
{
    // 11 characters: a length difference of 5 passes, 6 does not.
    EXPECT_TRUE(EditCorrectionLearner::looksLikeEditOf("hello jonny", "hello jonny xxxx"));
    EXPECT_FALSE(EditCorrectionLearner::looksLikeEditOf("hello jonny", "hello jonny xxxxx"));
    // 25 characters allow up to 11.
    const QString inserted = "please send the draft now";
    // The joining space counts as well: with ten letters it adds 11 characters, with eleven it
    // adds 12.
    EXPECT_TRUE(EditCorrectionLearner::looksLikeEditOf(inserted, inserted + " " + QString(10, 'x')));
    EXPECT_FALSE(EditCorrectionLearner::looksLikeEditOf(inserted, inserted + " " + QString(11, 'x')));
    // The lengths, 16 and 18, are close enough; it is the words that have nothing in common.
    EXPECT_FALSE(EditCorrectionLearner::looksLikeEditOf("alpha beta gamma", "delta epsilon zeta"));
    EXPECT_FALSE(EditCorrectionLearner::looksLikeEditOf("alpha", " "));
}

} // namespace
